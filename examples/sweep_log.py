#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Logs the simulated chip while its board sweeps both axes through +-90 degrees, then reads the
datalog back and prints the tilt it saw.

    python3 sweep_log.py                          # 2000 records, 10 ms apart, Datalog_<n>.csv here
    python3 sweep_log.py --count 50 --out sweep.csv
"""
import argparse

import clinora


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--count", type=int, default=2000, help="records to log")
    parser.add_argument("--delay", type=float, default=10, help="the pause between passes, in ms")
    parser.add_argument("--out", help="the datalog (replaced); Datalog_<n>.csv when not given")
    args = parser.parse_args()

    with clinora.open(interface="sim") as chip:
        chip.sim.mode = "sweep"
        path = chip.log(path=args.out, count=args.count, delay_ms=args.delay, timestamps=True,
                        force=args.out is not None)
    records = clinora.read_datalog(path)
    print(f"{len(records)} records in {path}")
    for name in ("Xincl", "Yincl"):
        print(f"{name}: {records[name].min():.2f} to {records[name].max():.2f} degrees")


if __name__ == "__main__":
    main()
