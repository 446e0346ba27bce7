#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures the white-noise density of the simulated chip's accelerations with the board held
still and level, against the density the simulated chip is given: streams the outputs into a numpy
array, then analyses it as clinora-cli analyze does. The chip averages 2**n conversions per sample
(Avg_Cnt, n at most 5), which divides the density the outputs show by sqrt(2**n): about 5.7 at the
chip's start values.

    python3 noise_density.py                        # 20000 passes, about two minutes
    python3 noise_density.py --count 2000 --density 0.001
"""
import argparse

import clinora


def figure(figures, name):
    """A figure's value, or "not found" when the record is too short to show it."""
    value = (figures.get(name) or {}).get("value")
    return "not found" if value is None else f"{value:.4g}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--count", type=int, default=20000, help="passes to stream")
    parser.add_argument("--density", type=float, default=0.0005, help="the simulated noise, g/rtHz")
    args = parser.parse_args()

    with clinora.open(interface="sim", sim_seed=1) as chip:
        chip.sim.tilt = (0.0, 0.0)
        chip.sim.vibration_g = 0.0
        chip.sim.noise_density = args.density
        averaging = chip.read_raw("Avg_Cnt")
        samples = chip.stream(count=args.count)
    print(f"{len(samples)} passes, {samples['time'][-1] - samples['time'][0]:.1f} s; "
          f"simulated white noise {args.density:.4g} g/rtHz, Avg_Cnt {averaging}")
    for name, output in clinora.analyze(samples, outputs=["Xaccel", "Yaccel"]).items():
        figures = output["figures"]
        print(f"{name}: white-noise density {figure(figures, 'density_psd')} {figures['unit']}/rtHz from the "
              f"spectrum, {figure(figures, 'density_adev')} from the Allan deviation at 1 s")


if __name__ == "__main__":
    main()
