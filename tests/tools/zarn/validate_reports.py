#!/usr/bin/env python3
"""Boots every scenario given (and the built-in default) with `zarn boot --json` and checks each report
against the boot report's JSON Schema; then builds flash images (the default's and broken ones) and checks
`zarn flash show --json` against its schema.
Usage: validate_reports.py ZARN BOOT_SCHEMA FLASH_SCHEMA SCENARIO_DIR..."""
import json
import pathlib
import subprocess
import sys
import tempfile

import jsonschema


def validator_for(path):
    schema = json.loads(pathlib.Path(path).read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


def report_problems(name, validator, document):
    problems = 0
    for error in validator.iter_errors(document):
        path = "/".join(str(p) for p in error.absolute_path)
        print(f"{name}: {path}: {error.message[:300]}")
        problems += 1
    return problems


# The default flash, one with a broken level-2 directory, and noise with no table at all.
def flash_problems(zarn, validator):
    flash = json.loads(subprocess.run([zarn, "scenario"], capture_output=True, text=True, check=True).stdout)["flash"]
    broken = dict(flash, patches=[{"offset": "0x50010", "bytes": "ff"}])
    problems = 0
    with tempfile.TemporaryDirectory() as folder:
        images = {"noise": pathlib.Path(folder, "noise.bin")}
        images["noise"].write_bytes(bytes(range(256)) * 2048)
        for name, description in (("default flash", flash), ("broken level 2", broken)):
            pathlib.Path(folder, "flash.json").write_text(json.dumps(description))
            images[name] = pathlib.Path(folder, name.replace(" ", "-") + ".bin")
            subprocess.run([zarn, "flash", "build", str(pathlib.Path(folder, "flash.json")), "-o", str(images[name])],
                           capture_output=True, check=True)
        for name, image in images.items():
            run = subprocess.run([zarn, "flash", "show", "--json", str(image)], capture_output=True, text=True)
            if run.returncode != 0:
                print(f"{name}: zarn flash show exited {run.returncode}: {run.stderr.strip()}")
                problems += 1
                continue
            problems += report_problems(name, validator, json.loads(run.stdout))
    return problems


def main():
    zarn, boot_schema, flash_schema, *folders = sys.argv[1:]
    validator = validator_for(boot_schema)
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
        failures += report_problems(name, validator, json.loads(run.stdout))
    failures += flash_problems(zarn, validator_for(flash_schema))
    print(f"{len(scenarios)} boot reports and 3 flash reports checked, {failures} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
