#!/usr/bin/env python3
"""Boots every scenario given (and the built-in default) with `zarn boot --json` and checks each report
against the report's JSON Schema. Usage: validate_reports.py ZARN SCHEMA SCENARIO_DIR..."""
import json
import pathlib
import subprocess
import sys

import jsonschema


def main():
    zarn, schema_path, *folders = sys.argv[1:]
    schema = json.loads(pathlib.Path(schema_path).read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    scenarios = [None] + sorted(p for f in folders for p in pathlib.Path(f).glob("*.json"))
    failures = 0
    for scenario in scenarios:
        args = [zarn, "boot", "--json"] + ([str(scenario)] if scenario else [])
        run = subprocess.run(args, capture_output=True, text=True)
        name = scenario.name if scenario else "default"
        if run.returncode != 0:
            print(f"{name}: zarn exited {run.returncode}: {run.stderr.strip()}")
            failures += 1
            continue
        for error in validator.iter_errors(json.loads(run.stdout)):
            path = "/".join(str(p) for p in error.absolute_path)
            print(f"{name}: {path}: {error.message[:300]}")
            failures += 1
    print(f"{len(scenarios)} reports checked, {failures} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
