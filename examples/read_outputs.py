#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads the chip's outputs once and prints them, with the status word and the sample period.

    python3 read_outputs.py                    # the interface Clinora.cfg names
    python3 read_outputs.py --interface sim    # the built-in simulated chip
    python3 read_outputs.py --card 0           # adapter card Ezusb-0
"""
import argparse

import clinora


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--interface", choices=("sim", "parallel", "usb"))
    parser.add_argument("--port", help="the parallel port's address in hexadecimal, e.g. 378")
    parser.add_argument("--card", type=int, help="the adapter card's number, 0 to 3")
    args = parser.parse_args()

    with clinora.open(interface=args.interface, port=args.port, card=args.card) as chip:
        outputs = chip.outputs()
        for name, value in outputs._asdict().items():
            if isinstance(value, float):
                print(f"{name:<10} {value:10.4f}")
            elif name == "status":
                print(f"{name:<10} {value:#06x}")
            else:
                print(f"{name:<10} {value}")
        print(f"{'Smpl_Prd':<10} {chip.read_raw('Smpl_Prd'):#06x}")


if __name__ == "__main__":
    main()
