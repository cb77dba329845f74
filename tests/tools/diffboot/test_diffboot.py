import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tools", "diffboot"))
import diffboot  # noqa: E402
import generate  # noqa: E402
import ports  # noqa: E402

SLOT_INPUTS = [0, 0, 0, 2, 3, 4, 5, 2, 1, 1, 1, 1, 1, 2, 1, 1, 2, 1, 2, 1]


class Generator(unittest.TestCase):
    def test_a_seed_gives_the_same_scenario(self):
        self.assertEqual(generate.scenario(1234), generate.scenario(1234))
        self.assertNotEqual(generate.scenario(1234), generate.scenario(1235))

    def test_scenarios_use_only_what_the_emulator_shows(self):
        for seed in range(1, 400):
            s = generate.scenario(seed)
            with self.subTest(seed=seed):
                self.assertNotIn("apicIdBits", s["cpu"])
                for index in s.get("cmos", {}):
                    self.assertTrue(0x0E <= int(index, 16) <= 0x7F, index)
                for uart in s.get("uarts", {}).values():
                    self.assertNotIn("heldBusy", uart)
                self.assertLessEqual(len(s.get("peiServices", {}).get("faults", [])), 16)
                block = s.get("outputBlock", {})
                if "address" in block:
                    self.assertTrue(0x80000 <= int(block["address"], 16) < 0xD0000000, block["address"])
                for call in s.get("accessorCalls", []):
                    self.assertEqual(len(call["args"]), SLOT_INPUTS[call["slot"]], call)

    def test_memory_configuration_arrays_match_their_counts(self):
        found = 0
        for seed in range(1, 300):
            info = generate.scenario(seed).get("memoryInfo", {})
            if "counts" not in info:
                continue
            found += 1
            d0, d1, d2, _ = info["counts"]
            lengths = [len(a) for a in info["arrays"]]
            self.assertEqual(lengths, [d0 * d1] + [d0 * d1 * d2] + [d0 * d1] * 3 + [d0 * d1 * d2] * 11, seed)
        self.assertGreater(found, 0)


def qemu_line(direction, address, value, size=1, cpu=0):
    return ("memory_region_ops_%s cpu %d mr 0x55d0 addr 0x%x value 0x%x size %d name 'x'\n"
            % (direction, cpu, address, value, size))


def console(text):
    return "".join(qemu_line("write", 0x402, ord(c)) for c in text)


class EmulatorTrace(unittest.TestCase):
    def read(self, log):
        with tempfile.NamedTemporaryFile("w", suffix=".log", delete=False) as f:
            f.write(log)
        try:
            return ports.qemu_trace(f.name)
        finally:
            os.unlink(f.name)

    def test_only_the_modules_accesses_are_kept(self):
        log = (console("Z 1\n") + qemu_line("write", 0x70, 0x0E) + qemu_line("write", 0x71, 0)  # the boot's set-up
               + console("D Dramatlas\n") + qemu_line("write", 0x70, 0x6F)
               + qemu_line("read", 0x4F, 0xFFFFFFFFFFFFFFFF)  # nothing there: all ones of the access width
               + console("M Dramatlas 4 41 41\n") + qemu_line("read", 0x3FD, 0x60)
               + qemu_line("write", 0xFEE00000, 0, 4)  # memory-mapped, not a port
               + console("R Dramatlas 0 3e4\n") + qemu_line("read", 0x71, 0)  # the dispatcher between modules
               + console("a 3\n") + qemu_line("read", 0x3FB, 3, 1) + console("A 3 0 1c8 00 00\n")
               + qemu_line("write", 0xF4, 0))
        self.assertEqual(self.read(log), [("out", 0x70, 1, 0x6F), ("in", 0x4F, 1, 0xFF), ("in", 0x3FD, 1, 0x60),
                                          ("in", 0x3FB, 1, 3)])

    def test_a_module_that_never_returns_keeps_its_accesses(self):
        log = console("D Quilkeep\n") + qemu_line("write", 0xE8, 0x1234, 4) + console("X 6 0 fff")
        self.assertEqual(self.read(log), [("out", 0xE8, 4, 0x1234)])


class PortComparison(unittest.TestCase):
    def test_super_io_exchange_is_left_out(self):
        host = [("out", 0x4E, 1, 0x30), ("in", 0x4F, 1, 1), ("out", 0x70, 1, 0x6F)]
        emulated = [("out", 0x4E, 1, 0x30), ("in", 0x4F, 1, 0xFF), ("out", 0x4E, 1, 0x60), ("out", 0x70, 1, 0x6F)]
        self.assertIsNone(ports.difference(host, emulated))

    def test_first_differing_access_is_named(self):
        cases = [  # host, emulator, first difference
            ([("out", 0x70, 1, 0x6F), ("in", 0x71, 1, 4)], [("out", 0x70, 1, 0x6F), ("in", 0x71, 1, 6)], 1),
            ([("out", 0x3F8, 1, 0x41)], [("out", 0x3F8, 1, 0x41), ("out", 0x3F8, 1, 0x42)], 1),
            ([("in", 0x3FD, 1, 0x60)], [("in", 0x2FD, 1, 0x60)], 0),
            ([("in", 0xCFC, 4, 0)], [("in", 0xCFC, 2, 0)], 0),
        ]
        for host, emulated, first in cases:
            with self.subTest(host=host, emulated=emulated):
                d = ports.difference(host, emulated)
                self.assertEqual(d["first difference"], first)


class Reports(unittest.TestCase):
    def test_addresses_of_records_are_not_compared(self):
        handoff = ("0100380000000000" + "0000060000000000" + "0000010000000000" + "8000010000000000"
                   + "4000010000000000" + "9000010000000000" + "00" * 8)
        moved = ("0100380000000000" + "0000070000000000" + "0000020000000000" + "8000020000000000"
                 + "4000020000000000" + "9000020000000000" + "00" * 8)
        a = {"messages": [{"text": "QuilInfoPtr 7F0003B0 ok"}], "hobs": [{"type": 1, "data": handoff}]}
        b = {"messages": [{"text": "QuilInfoPtr 000103B0 ok"}], "hobs": [{"type": 1, "data": moved}]}
        self.assertEqual(diffboot.differences(diffboot.comparable(a), diffboot.comparable(b)), {})
        b["hobs"][0]["data"] = moved.replace("8000020000000000", "8800020000000000")
        self.assertEqual(list(diffboot.differences(diffboot.comparable(a), diffboot.comparable(b))), ["hobs[0]"])


if __name__ == "__main__":
    unittest.main()
