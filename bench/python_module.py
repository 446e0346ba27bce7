#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Python module against the session core it wraps, on one simulated chip in one process, as
ratios of two ways in the same run, the two taking turns (which goes first alternates per round);
each figure is the median over the rounds. The C++ side is the module's own benchmark hooks,
chip._native_loop() (the read loop of stream() without Python) and chip._native_reads() (ReadReg
in a C++ loop), on the same chip.

  stream      chip.stream(count=N) passes per second against the C++ read loop, target >= 0.97
  read        time per chip.read(name) against time per ReadReg(row) on the same register,
              target <= 1.05, and the microseconds the module adds, target <= 20
  memory      the peak resident size (VmHWM) of a fresh Python process (the chip open, numpy
              imported) during stream(count=M), minus that before the call, against the
              array's own size, target <= 1.1

Usage: bench_python_module [--rounds R] [--stream-count N] [--read-rounds R] [--reads N]
                           [--memory-count M] [--figures read,stream,memory]
Each stream pass over the simulated parallel port takes a few milliseconds (nine register reads
and the chip's rest), so the defaults (the figures' own counts) take a while: the memory figure's
10**6 passes about an hour and a quarter; give a smaller --memory-count for a quick look.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

MODULE_DIR = "@CLINORA_MODULE_DIR@"
REGISTER = "Xincl_Out"

# numpy is imported before the first measure: the array needs it anyway, and its import is not the
# stream's.
MEMORY_CHILD = """
import sys, numpy, clinora
def hwm():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
with clinora.open(interface="sim") as chip:
    before = hwm()
    samples = chip.stream(count=int(sys.argv[1]))
    print(hwm() - before, samples.nbytes)
"""


def alternate(rounds, first, second):
    """Runs first() and second() once per round, which goes first alternating; the pairs."""
    pairs = []
    for r in range(rounds):
        if r % 2 == 0:
            a = first()
            b = second()
        else:
            b = second()
            a = first()
        pairs.append((a, b))
    return pairs


def stream_figure(chip, rounds, count):
    def python_run():
        start = time.perf_counter()
        samples = chip.stream(count=count)
        seconds = time.perf_counter() - start
        assert len(samples) == count
        return seconds

    pairs = alternate(rounds, lambda: chip._native_loop(count)[1], python_run)
    ratio = statistics.median(c / p for c, p in pairs)
    passes = statistics.median(count / p for _, p in pairs)
    print(f"stream(count={count}): {passes:.1f} passes/s; against the C++ loop {ratio:.4f}  (target >= 0.97)")


def read_figure(chip, rounds, count):
    def python_run():
        start = time.perf_counter()
        for _ in range(count):
            chip.read(REGISTER)
        return (time.perf_counter() - start) / count

    # Reads are short and their pauses sleep: many short turns, so that the machine's moods fall
    # on both ways alike.
    pairs = alternate(rounds, lambda: chip._native_reads(REGISTER, count) / count, python_run)
    ratio = statistics.median(p / c for c, p in pairs)
    added = statistics.median((p - c) * 1e6 for c, p in pairs)
    cpp = statistics.median(c for c, _ in pairs) * 1e6
    print(f"chip.read({REGISTER!r}) against ReadReg: {ratio:.4f}  (target <= 1.05); "
          f"{added:+.2f} us on {cpp:.1f} us  (target <= 20 us)")


def memory_figure(count):
    with tempfile.TemporaryDirectory() as folder:
        environment = dict(os.environ, PYTHONPATH=MODULE_DIR, HOME=folder, XDG_CONFIG_HOME=folder)
        result = subprocess.run([sys.executable, "-c", MEMORY_CHILD, str(count)], cwd=folder, env=environment,
                                check=True, capture_output=True, text=True)
    grown, size = (int(word) for word in result.stdout.split())
    print(f"stream(count={count}): peak resident size grew {grown / 2**20:.1f} MiB for an array of "
          f"{size / 2**20:.1f} MiB: {grown / size:.3f}  (target <= 1.1)")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--stream-count", type=int, default=10000)
    parser.add_argument("--reads", type=int, default=200, help="reads per turn")
    parser.add_argument("--read-rounds", type=int, default=41)
    parser.add_argument("--memory-count", type=int, default=10**6)
    parser.add_argument("--figures", default="read,stream,memory", help="which, comma-separated")
    args = parser.parse_args()
    figures = args.figures.split(",")
    sys.path.insert(0, MODULE_DIR)
    import clinora

    # Both run in a folder of their own, where no Clinora.cfg decides anything.
    with tempfile.TemporaryDirectory() as folder:
        os.chdir(folder)
        os.environ.update(HOME=folder, XDG_CONFIG_HOME=folder)
        with clinora.open(interface="sim") as chip:
            chip.stream(count=100)
            chip._native_loop(100)
            if "read" in figures:
                read_figure(chip, args.read_rounds, args.reads)
            if "stream" in figures:
                stream_figure(chip, args.rounds, args.stream_count)
    if "memory" in figures:
        memory_figure(args.memory_count)


if __name__ == "__main__":
    main()
