"""The port accesses the modules made, from the host machine's I/O trace and from the emulator's trace.

The host machine's trace (`zarn boot --io-trace FILE`, one `in|out PORT WIDTH VALUE` line each) holds the
firmware's accesses only: the host sets its devices up directly. The emulator's trace
(`zarn qemu --keep DIR`: QEMU's `memory_region_ops_*` events in `DIR/ports.trace`) also holds the boot's own set-up and its debug console: the
console records written to port 0x402 tell which module runs (`D` to `R`, and an accessor call's `a` to
`A`), and only the accesses in between are the modules'.
"""
import re

DEBUG_CONSOLE = 0x402
PORT_SPACE = 0x10000
# The emulated PC has no Super I/O: its configuration ports read all ones where the host's model answers,
# so a module that finds a UART already activated on the host programs it again on the emulator. That
# exchange follows the device, not the firmware's target, and is left out of the comparison.
SUPER_IO_PORTS = (0x4E, 0x4F)

QEMU_LINE = re.compile(r"memory_region_ops_(read|write) cpu (\d+) mr \S+ addr 0x([0-9a-f]+) "
                       r"value 0x([0-9a-f]+) size (\d+)")


def host_trace(path):
    out = []
    with open(path) as f:
        for line in f:
            direction, port, width, value = line.split()
            out.append((direction, int(port, 16), int(width), int(value, 16)))
    return out


def qemu_trace(path):
    out, console, in_module = [], b"", False
    with open(path, errors="replace") as f:
        for line in f:
            m = QEMU_LINE.match(line)
            if not m:
                continue
            direction, address, value, width = m.group(1), int(m.group(3), 16), int(m.group(4), 16), int(m.group(5))
            if address >= PORT_SPACE:
                continue  # memory-mapped, not a port
            if address == DEBUG_CONSOLE and direction == "write":
                byte = bytes([value & 0xFF])
                # Module code ends when the boot starts its return record, and starts once a dispatch or
                # call record is complete.
                if (not console or console.endswith(b"\n")) and byte in (b"R", b"A"):
                    in_module = False
                console += byte
                if byte == b"\n" and console.rsplit(b"\n", 2)[-2][:2] in (b"D ", b"a "):
                    in_module = True
                continue
            if in_module:
                out.append(("out" if direction == "write" else "in", address, width, value & ((1 << (8 * width)) - 1)))
    return out


def _text(access):
    direction, port, width, value = access
    return "%s 0x%04x/%d 0x%x" % (direction, port, width, value)


def difference(host, emulated):
    """None when the same accesses came in the same order; else where they part, with a few around."""
    host = [x for x in host if x[1] not in SUPER_IO_PORTS]
    emulated = [x for x in emulated if x[1] not in SUPER_IO_PORTS]
    a, b = host, emulated
    if a == b:
        return None
    first = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    window = slice(max(0, first - 3), first + 5)
    return {"host accesses": len(host), "emulator accesses": len(emulated), "first difference": first,
            "host": [_text(x) for x in host[window]], "emulator": [_text(x) for x in emulated[window]]}
