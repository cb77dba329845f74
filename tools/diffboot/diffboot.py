#!/usr/bin/env python3
"""Boots random scenarios on both targets and compares what they left behind.

For each seed, the scenario of tools/diffboot/generate.py is booted with `zarn boot --json` (the host's
simulated machine) and `zarn qemu --json` (the IA32 images on the emulated PC). The two reports must agree
on everything but the emulator's own figures and the addresses of records that live in different places
(see `comparable`); the port accesses the modules made must be the same accesses in the same order
(see ports.py). Each disagreement is written to OUT as the scenario (`seed-N.json`, ready to become a
fixed emulator scenario) and its differing fields (`seed-N.diff.json`).

    diffboot.py [-n N] [--seed FIRST] [--zarn PATH] [--out DIR] [--no-ports]
    diffboot.py --scenarios DIR [--zarn PATH]     # every scenario file of DIR instead of random ones

Exit status: 0 when the targets agreed on every scenario, 1 on a disagreement, 2 when a target could not
be run.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402
import ports  # noqa: E402

ADDRESS_MESSAGE = re.compile(r"(HoleMapPtr: |QuilInfoPtr )[0-9A-F]+")
BAD_INPUT = 2


def le64(hex_text, byte):
    return int.from_bytes(bytes.fromhex(hex_text[2 * byte:2 * byte + 16]), "little")


def handoff_shape(data):
    """The hand-off HOB holds the list's own addresses: keep its header and where the free memory and
    the end lie relative to the list's start."""
    bottom = le64(data, 16)
    return {"header": data[:16], "top": le64(data, 8) - bottom, "freeTop": le64(data, 24) - bottom,
            "freeBottom": le64(data, 32) - bottom, "end": le64(data, 40) - bottom}


def comparable(report):
    report = dict(report)
    report.pop("emulator", None)
    # The shipped images keep no record of their constructors, so only the host reports them.
    report["modules"] = [{k: v for k, v in m.items() if k != "constructors"} for m in report.get("modules", [])]
    if "verdict" in report:
        report["verdict"] = dict(report["verdict"], modules=[{k: v for k, v in m.items() if k != "failedConstructors"}
                                                             for m in report["verdict"].get("modules", [])])
    report["messages"] = [dict(m, text=ADDRESS_MESSAGE.sub(r"\1<address>", m["text"]))
                          for m in report.get("messages", [])]
    report["hobs"] = [dict(h, data=handoff_shape(h["data"])) if h.get("type") == 1 else h
                      for h in report.get("hobs", [])]
    return report


def differences(host, emulated):
    """The fields on which the two comparable reports differ, a list entry at a time."""
    out = {}
    for key in sorted(set(host) | set(emulated)):
        a, b = host.get(key), emulated.get(key)
        if a == b:
            continue
        if isinstance(a, list) and isinstance(b, list) and len(a) == len(b):
            for i, (x, y) in enumerate(zip(a, b)):
                if x != y:
                    out["%s[%d]" % (key, i)] = {"host": x, "emulator": y}
        else:
            out[key] = {"host": a, "emulator": b}
    return out


def run(command):
    try:
        p = subprocess.run(command, capture_output=True, text=True)
    except OSError as e:
        raise RuntimeError("cannot run %s: %s" % (command[0], e))
    return p.returncode, p.stdout, p.stderr


def boot_both(zarn, path, work, with_ports):
    """The two reports and the two port traces of one scenario, or the reason it was not compared."""
    host_trace, qemu_dir = os.path.join(work, "host-io.txt"), os.path.join(work, "qemu")
    host_cmd = [zarn, "boot", "--json", path] + (["--io-trace", host_trace] if with_ports else [])
    # A kept emulator boot keeps the emulator's trace of every port access (ports.trace).
    qemu_cmd = [zarn, "qemu", "--json", path] + (["--keep", qemu_dir] if with_ports else [])
    hs, hout, herr = run(host_cmd)
    qs, qout, qerr = run(qemu_cmd)
    if hs == BAD_INPUT and qs == BAD_INPUT:
        return None, "refused by both: " + herr.strip()
    if qs == BAD_INPUT and "the emulator cannot run this scenario" in qerr:
        return None, "not for the emulator: " + qerr.strip()
    if hs != 0 or qs != 0:
        raise RuntimeError("zarn boot exited %d, zarn qemu exited %d on %s:\n%s%s" % (hs, qs, path, herr, qerr))
    result = {"host": json.loads(hout), "emulator": json.loads(qout)}
    if with_ports:
        result["hostPorts"] = ports.host_trace(host_trace)
        result["emulatorPorts"] = ports.qemu_trace(os.path.join(qemu_dir, "ports.trace"))
    return result, None


def compare(result):
    diff = differences(comparable(result["host"]), comparable(result["emulator"]))
    if "hostPorts" in result:
        port_diff = ports.difference(result["hostPorts"], result["emulatorPorts"])
        if port_diff:
            diff["portAccesses"] = port_diff
    return diff


def save(out_dir, seed, scenario, diff):
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "seed-%d.json" % seed), "w") as f:
        f.write(json.dumps(scenario, indent=1) + "\n")
    with open(os.path.join(out_dir, "seed-%d.diff.json" % seed), "w") as f:
        f.write(json.dumps(diff, indent=1) + "\n")


def check(zarn, path, work, with_ports):
    """The differences of one scenario file; None when it was skipped (the reason is printed)."""
    try:
        result, skipped = boot_both(zarn, path, work, with_ports)
    except (ValueError, KeyError) as e:
        raise RuntimeError("%s: unreadable report or trace: %s" % (path, e))
    if skipped:
        print("%s: skipped, %s" % (os.path.basename(path), skipped.splitlines()[0]))
        return None
    return compare(result)


def fixed_scenarios(args):
    names = sorted(n for n in os.listdir(args.scenarios) if n.endswith(".json"))
    failed = 0
    with tempfile.TemporaryDirectory(prefix="diff-boot-") as work:
        for name in names:
            diff = check(args.zarn, os.path.join(args.scenarios, name), work, not args.no_ports)
            if diff:
                failed += 1
                print("%s: DISAGREE on %s\n%s" % (name, ", ".join(sorted(diff)), json.dumps(diff, indent=1)))
    print("%d scenario files of %s: %d disagreed" % (len(names), args.scenarios, failed))
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description="Boot random scenarios with zarn boot and zarn qemu and "
                                                 "report every disagreement.")
    parser.add_argument("-n", type=int, default=300, help="scenarios to boot (default 300)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the first scenario (default 1)")
    parser.add_argument("--zarn", default="build/host/tools/zarn/zarn", help="the zarn tool")
    parser.add_argument("--out", default="build/diff-boot", help="folder for the disagreements")
    parser.add_argument("--no-ports", action="store_true", help="compare the reports only, not the port traces")
    parser.add_argument("--scenarios", metavar="DIR", help="boot every scenario file of DIR instead")
    args = parser.parse_args()
    try:
        if args.scenarios:
            return fixed_scenarios(args)
        return random_scenarios(args)
    except RuntimeError as e:
        print(e, file=sys.stderr)
        return BAD_INPUT


def random_scenarios(args):
    counts = {"agreed": 0, "disagreed": 0, "skipped": 0}
    with tempfile.TemporaryDirectory(prefix="diff-boot-") as work:
        for seed in range(args.seed, args.seed + args.n):
            scenario = generate.scenario(seed)
            path = os.path.join(work, "scenario.json")
            with open(path, "w") as f:
                json.dump(scenario, f)
            diff = check(args.zarn, path, work, not args.no_ports)
            if diff is None:
                counts["skipped"] += 1
            elif diff:
                counts["disagreed"] += 1
                save(args.out, seed, scenario, diff)
                print("seed %d: DISAGREE on %s (%s/seed-%d.diff.json)" % (seed, ", ".join(sorted(diff)),
                                                                          args.out, seed))
            else:
                counts["agreed"] += 1
    print("%d scenarios from seed %d: %d agreed, %d disagreed, %d skipped" %
          (args.n, args.seed, counts["agreed"], counts["disagreed"], counts["skipped"]))
    return 1 if counts["disagreed"] else 0


if __name__ == "__main__":
    sys.exit(main())
