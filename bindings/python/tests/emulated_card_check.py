# SPDX-License-Identifier: GPL-3.0-or-later
"""The module on the real libusb against an adapter card emulated with umockdev.

Run by tests/device/python_card_test.cpp under umockdev-wrapper, which emulates the card (a chip
held at X 12, Y -3 degrees on Ezusb-0) and starts this check; on its own there is no card."""

import pytest

import clinora


def test_registers_and_a_pass_reach_the_emulated_card():
    with clinora.open("usb", card=0) as chip:
        assert repr(chip) == "<clinora.Chip adapter card Ezusb-0>"
        assert chip.read("Xincl") == pytest.approx(12.0, abs=0.5)
        assert chip.write("Smpl_Prd", 20) == 20
        o = chip.outputs()
        assert o.Yincl == pytest.approx(-3.0, abs=0.5)


def test_a_stream_reaches_the_emulated_card():
    with clinora.open("usb") as chip:
        passes = chip.stream(count=5)
    assert passes.shape == (5,)
    assert (abs(passes["Xincl"] - 12.0) < 0.5).all()


def test_a_card_that_is_not_on_the_bus_is_no_interface():
    with pytest.raises(clinora.NoInterface) as raised:
        clinora.open("usb", card=1)
    assert str(raised.value) == "No adapter card at Ezusb-1"
