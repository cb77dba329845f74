#!/usr/bin/env python3
"""Random boot scenarios for `zarn boot` and `zarn qemu`, reproducible from a seed.

A scenario holds only what it changes from the built-in default. Every key it uses is one both targets
can show (no APIC ID bits, no CMOS clock registers, no held-busy UART), so any difference between the two
reports is a disagreement, not a limit of the emulator.

    generate.py SEED [-o FILE]
"""
import argparse
import json
import random
import sys

LINES = ["A", "B", "C", "D", "E", "excluded", "unsupported"]
SERVICES = ["InstallPpi", "LocatePpi", "GetHobList", "CreateHob"]
FAULT_STATUSES = ["EFI_OUT_OF_RESOURCES", "EFI_NOT_FOUND", "EFI_INVALID_PARAMETER", "EFI_DEVICE_ERROR",
                  "EFI_UNSUPPORTED", "EFI_WARN_BUFFER_TOO_SMALL", "EFI_WARN_UNKNOWN_GLYPH", "0x80000063"]
HOLE_MAP_STATUSES = ["EFI_SUCCESS", "EFI_NOT_FOUND", "EFI_DEVICE_ERROR", "EFI_WARN_BUFFER_TOO_SMALL"]
LARGE_COUNTS = [(16, 16, 8), (32, 32, 8), (255, 1, 1), (1, 1, 255), (40, 40, 1), (0, 255, 255)]
UINT16_SCALARS = {2, 3, 10, 11, 12, 13, 19, 20}
# Input arguments of each accessor slot, in slot order.
SLOT_INPUTS = [0, 0, 0, 2, 3, 4, 5, 2, 1, 1, 1, 1, 1, 2, 1, 1, 2, 1, 2, 1]
# The groups and types the accessors read, with the sizes that hold their fields.
ENTRY_KINDS = [(1, 16, 0x1B8), (1, 2, 0x100), (1, 15, 0x120), (1, 17, 0x240), (3, 2, 0x80), (3, 3, 0x100),
               (7, 3, 0x70)]
# Where the default flash description keeps its tables (image offsets): the embedded firmware table,
# the combo directory, three Kov directories, three level-1 BIOS directories and the level-2 one.
COMBO_KOV_DIRS = [0x31000, 0x32000, 0x32000, 0x33000, 0x33000]  # the default combo directory's entries
FLASH_TABLES = [0x20000, 0x30000, 0x31000, 0x32000, 0x33000, 0x40000, 0x41000, 0x42000, 0x50000]
EDGE_NUMBERS = [0, 1, 2, 7, 8, 15, 16, 17, 255, 256, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF]


def hx(value):
    return "0x%X" % value


def hex_bytes(r, n):
    return "".join("%02x" % r.randrange(256) for _ in range(n))


def number(r, bits=32):
    """Mostly small values, sometimes an edge or any value of the width."""
    roll = r.random()
    if roll < 0.6:
        return r.randrange(20)
    if roll < 0.85:
        return r.choice([v for v in EDGE_NUMBERS if v < (1 << bits)])
    return r.randrange(1 << bits)


def cpu(r):
    out = {"line": r.choice(LINES)}
    if r.random() < 0.3:
        out["mm0"] = hx(r.choice([0, 0x80000042C0004424, r.randrange(1 << 64), r.randrange(1 << 32) << 32]))
    return out


def cmos(r):
    out = {}
    if r.random() < 0.5:
        out["0x0E"] = r.choice([0, 0x80, r.randrange(256)])
    if r.random() < 0.6:
        out["0x6F"] = r.randrange(256)
    if r.random() < 0.5:
        for i in range(0x7A, 0x7E):
            out[hx(i)] = r.choice([0, 0xFF, r.randrange(256)])
    for _ in range(r.randrange(3)):
        out[hx(r.randrange(0x0E, 0x80))] = r.randrange(256)
    return out


def uart(r):
    out = {"present": r.random() < 0.85}
    if r.random() < 0.4:
        out["lineControl"] = r.randrange(256)
    if r.random() < 0.4:
        out["divisor"] = r.choice([0, 1, 2, 6, 12, r.randrange(1 << 16)])
    if r.random() < 0.3:
        out["fifoControl"] = r.randrange(256)
    return out


def faults(r):
    out = []
    for _ in range(r.choice([0, 0, 1, 1, 2, 3])):
        f = {"service": r.choice(SERVICES), "status": r.choice(FAULT_STATUSES)}
        if r.random() < 0.7:
            f["after"] = r.randrange(12)
        if r.random() < 0.5:
            f["count"] = r.randrange(1, 4)
        out.append(f)
    return out


def valid_holes(r):
    """Sorted, non-overlapping holes below 2^64 with types 0-5."""
    holes, base = [], r.choice([0, 0xA0000, 0x100000])
    for _ in range(r.randrange(0, 8)):
        base += r.choice([0, 0x1000, 0x100000, r.randrange(1, 1 << 32) & ~0xFFF])
        size = r.choice([0x1000, 0x60000, 0x1000000, r.randrange(1, 1 << 31) & ~0xFFF or 0x1000])
        if base + size >= 1 << 64:
            break
        holes.append({"base": hx(base), "size": hx(size), "type": r.randrange(6)})
        base += size
    return holes


def refused_holes(r):
    holes = valid_holes(r) or [{"base": "0xA0000", "size": "0x60000", "type": 0}]
    fault = r.randrange(5)
    if fault == 0:
        holes[-1]["type"] = r.choice([6, 7, 0xFF, 0xFFFFFFFF])
    elif fault == 1:  # overlaps the one before
        holes.append({"base": holes[-1]["base"], "size": "0x1000", "type": 0})
    elif fault == 2:  # out of order
        holes.insert(0, {"base": "0xF0000000", "size": "0x1000", "type": 1})
    elif fault == 3:  # runs past 2^64
        holes.append({"base": "0xFFFFFFFFFFFFF000", "size": "0x2000", "type": 2})
    else:  # more holes than the map's descriptors hold
        holes = [{"base": hx(0x100000 * (2 * i + 1)), "size": "0x100000", "type": i % 6} for i in range(12)]
    return holes


def flagged(r):
    return {"flag": r.randrange(2) if r.random() < 0.8 else r.randrange(256), "value": r.randrange(1 << 16)}


def memory_configuration(r):
    counts = [r.randrange(4) for _ in range(3)] + [r.randrange(4)]
    if r.random() < 0.1:  # near and past the largest record a HOB holds
        counts[:3] = r.choice(LARGE_COUNTS)
    units, items = counts[0] * counts[1], counts[0] * counts[1] * counts[2]
    scalars = [r.randrange(1 << 16) if i in UINT16_SCALARS else flagged(r) for i in range(23)]
    arrays = [[r.randrange(1 << 16) for _ in range(units)], [flagged(r) for _ in range(items)],
              [flagged(r) for _ in range(units)], [flagged(r) for _ in range(units)],
              [{"first": r.randrange(1 << 16), "second": r.randrange(1 << 16)} for _ in range(units)]]
    arrays += [[r.randrange(256) for _ in range(items)] for _ in range(11)]
    return {"counts": counts, "scalars": scalars, "arrays": arrays}


def memory_info(r):
    out = {}
    if r.random() < 0.08:
        out["present"] = False
    roll = r.random()
    if roll < 0.5:
        out["holes"] = valid_holes(r)
    elif roll < 0.75:
        out["holes"] = refused_holes(r)
    if r.random() < 0.4:
        out["topOfMemory"] = hx(r.choice([0x100000000, 0x480000000, 0x80000000, 0, (1 << 64) - 1,
                                          r.randrange(1 << 40)]))
    if r.random() < 0.1:
        out["getHoleMapStatus"] = r.choice(HOLE_MAP_STATUSES)
    if r.random() < 0.05:
        out["holeMapNull"] = True
    if r.random() < 0.3:
        out.update({"value16": r.randrange(1 << 16), "value8Valid": r.randrange(256), "value8": r.randrange(256),
                    "value32": hx(r.randrange(1 << 32)), "value32B": hx(r.randrange(1 << 32))})
    if r.random() < 0.35:
        out.update(memory_configuration(r))
    return out


def entry(r):
    group, type_, size = r.choice(ENTRY_KINDS)
    e = {"group": group, "type": type_, "instance": r.choice([0, 0, 0, 1, 2, 15, r.randrange(1 << 32)]),
         "size": hx(size), "fields": {}}
    for _ in range(r.randrange(6)):
        n = r.randrange(1, 9)
        e["fields"][hx(r.randrange(16, size - n + 1))] = hex_bytes(r, n)
    if r.random() < 0.07:
        e["entrySize"] = hx(r.choice([0, 8, 15, 0x100000, r.randrange(1 << 32)]))
    return e


def output_block(r):
    out = {}
    if r.random() < 0.06:
        out["present"] = False
    if r.random() < 0.3:
        # The emulator boot keeps the RAM below 0xA0000 for itself (relocated images among it).
        out["address"] = hx(r.choice([0xA0000, 0x100000, 0x7E000000, 0x7F000001, 0xC0000000,
                                      r.randrange(0xA0000, 0xD0000000)]))
    if r.random() < 0.08:
        out["signature"] = r.choice(["QUIK", "quil", "LIUQ", hx(r.randrange(1 << 32))])
    if r.random() < 0.15:
        out["version"] = number(r)
    if r.random() < 0.08:
        out["size"] = hx(r.choice([0, 0xFFFFFFFF, 16, r.randrange(1 << 32)]))
    if r.random() < 0.08:
        out["offsetOfFirstEntry"] = hx(r.choice([0, 15, 16, 20, 0x100, 0x100000, 0x100001, r.randrange(1 << 32)]))
    if r.random() < 0.35:
        out["entries"] = [entry(r) for _ in range(r.randrange(0, 9))]
    if r.random() < 0.1:
        out["tail"] = r.randrange(0, 64)
    if r.random() < 0.1:
        n = r.randrange(1, 5)  # over the header, which every block has
        out["patches"] = [{"offset": hx(r.randrange(0, 17 - n)), "bytes": hex_bytes(r, n)}]
    return out


def flash(r):
    out = {}
    if r.random() < 0.1:
        out["pointerForm"] = "address"
    if r.random() < 0.15:
        out["kovDirs"] = [{"offset": hx(o), "entries": 8, "faults": r.choice(
            [{}, {"wrongChecksum": True}, {"signature": "XXXX"}, {"entryCount": r.choice([0, 9, 0xFFFFFFFF])}])}
                          for o in (0x31000, 0x32000, 0x33000)]
    if r.random() < 0.12:
        out["tables"] = [table(r) for _ in range(r.choice([1, 1, 2]))]
    if r.random() < 0.1:
        entries = [{"comboId": c, "kovDir": hx(d)} for c, d in zip("ABCDE", COMBO_KOV_DIRS)]
        combo = {"offset": "0x30000", "entries": r.sample(entries, r.randrange(1, 6))}
        if r.random() < 0.4:
            combo["signature"] = r.choice(["2KOX", "KOV2", hx(r.randrange(1 << 32))])
        if r.random() < 0.4:
            combo["entryCount"] = r.choice([0, 6, 255, 0xFFFFFFFF])
        out["comboDirs"] = [combo]
    if r.random() < 0.25:
        out["patches"] = [{"offset": hx(r.choice(FLASH_TABLES) + r.randrange(0x40)),
                           "bytes": hex_bytes(r, r.randrange(1, 5))} for _ in range(r.randrange(1, 4))]
    return out


def table(r):
    """The embedded firmware table, at another probe or with a wrong signature or pointers."""
    t = {"probe": r.choice([6, 6, 5, 4, 1, 2]), "kovDir": "0x30000", "biosDirs": ["0x40000", "0x41000", "0x42000"]}
    if r.random() < 0.2:
        t["signature"] = r.choice(["0x55AA55AB", "0xFFFFFFFF", "0x0"])
    if r.random() < 0.3:
        t["biosDirs"][r.randrange(3)] = r.choice(["0x50000", "0x30000", "0x0", {"stored": "0xFFFFFFFF"},
                                                  {"stored": hx(r.randrange(1 << 32))}])
    if r.random() < 0.2:
        t["kovDir"] = r.choice(["0x31000", "0x0", {"stored": "0xFFFFFFFF"}])
    return t


def accessor_calls(r):
    calls = []
    for _ in range(r.randrange(0, 25)):
        slot = r.randrange(20)
        calls.append({"slot": slot, "args": [number(r) for _ in range(SLOT_INPUTS[slot])]})
    return calls


def scenario(seed):
    """The scenario of a seed: the same seed always gives the same scenario."""
    r = random.Random(seed)
    s = {"cpu": cpu(r)}
    parts = [("cmos", cmos, 0.5), ("peiServices", lambda r: {"faults": faults(r)}, 0.5),
             ("memoryInfo", memory_info, 0.6), ("outputBlock", output_block, 0.5), ("flash", flash, 0.3),
             ("accessorCalls", accessor_calls, 0.7)]
    for key, make, chance in parts:
        if r.random() < chance:
            s[key] = make(r)
    if r.random() < 0.3:
        s["uarts"] = {"com1": uart(r), "com2": uart(r)}
    if r.random() < 0.1:
        s["debugPrintPpi"] = False
    if r.random() < 0.05:
        s["peiServices"] = dict(s.get("peiServices", {}), revision=hx(r.randrange(1 << 32)))
    return s


def main():
    parser = argparse.ArgumentParser(description="Write the random boot scenario of SEED as JSON.")
    parser.add_argument("seed", type=int)
    parser.add_argument("-o", "--output", help="file to write (default: standard output)")
    args = parser.parse_args()
    text = json.dumps(scenario(args.seed), indent=1) + "\n"
    if args.output:
        with open(args.output, "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
