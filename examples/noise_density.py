#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures the white-noise density of the simulated chip's tilt outputs with the board held
still: streams the outputs into a numpy array, then analyses it as clinora-cli analyze does.

    python3 noise_density.py                  # 20000 passes, about two minutes
    python3 noise_density.py --count 2000
"""
import argparse

import clinora


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--count", type=int, default=20000, help="passes to stream")
    args = parser.parse_args()

    with clinora.open(interface="sim", sim_seed=1) as chip:
        chip.sim.mode = "held"
        chip.sim.tilt = (0.0, 0.0)
        chip.sim.vibration_g = 0.0
        samples = chip.stream(count=args.count)
    result = clinora.analyze(samples, outputs=["Xincl", "Yincl"])
    for name, output in result.items():
        figures = output["figures"]
        unit = output["stats"]["unit"]
        line = f"{name}: white-noise density {figures['density_psd']:.4g} {unit}/rtHz from the spectrum"
        if "density_adev" in figures:
            line += f", {figures['density_adev']:.4g} from the Allan deviation at 1 s"
        print(line)


if __name__ == "__main__":
    main()
