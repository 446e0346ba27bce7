# SPDX-License-Identifier: GPL-3.0-or-later
"""Opening and closing a chip, its registers and one output pass, and the errors on the way."""

import errno

import pytest

import clinora


def test_with_closes_the_chip_and_a_closed_chip_refuses_every_call(folder):
    with clinora.open("sim") as chip:
        assert not chip.closed
        assert "simulated parallel port 378h" in repr(chip)
    assert chip.closed
    assert repr(chip) == "<clinora.Chip closed>"
    for call in (lambda: chip.read("Xincl"), chip.outputs, lambda: chip.stream(count=1), lambda: chip.sim):
        with pytest.raises(ValueError, match="The chip is closed"):
            call()
    chip.close()  # a second close does nothing


def test_with_closes_the_chip_when_the_block_raises(folder):
    with pytest.raises(RuntimeError):
        with clinora.open("sim") as chip:
            raise RuntimeError("in the block")
    assert chip.closed


@pytest.mark.parametrize("name", ["Xincl", "Xincl_Out", "xincl_out", "0x0C", "C"])
def test_a_register_is_named_by_name_short_name_or_address(chip, name):
    # The board is held at 10 degrees; the chip's noise is a few tenths.
    assert chip.read(name) == pytest.approx(10.0, abs=0.5)


def test_read_raw_gives_the_content_that_write_takes_and_read_its_value(chip):
    assert chip.write("Smpl_Prd", 20) == 20
    assert chip.read_raw("Smpl_Prd") == 20
    assert chip.read("Smpl_Prd") == 20.0
    # A signed register takes a negative value; its content is the two's complement in its bits.
    assert chip.write("Xaccel_Null", -2) == 0xFFE
    assert chip.read_raw("Xaccel_Null") == 0xFFE


@pytest.mark.parametrize(
    "name, value, kind, text",
    [
        ("Smpl_Prd", 256, ValueError, "256 does not fit Smpl_Prd (8 bits: 0 to 255)"),
        ("Smpl_Prd", -1, ValueError, "-1 does not fit Smpl_Prd (8 bits: 0 to 255)"),
        ("Xaccel_Null", -2049, ValueError, "-2049 does not fit Xaccel_Null (12 bits: -2048 to 4095)"),
        ("Smpl_Prd", 2**80, ValueError, f"{2**80} does not fit Smpl_Prd (8 bits: 0 to 255)"),
        ("Smpl_Prd", 1.5, TypeError, "Smpl_Prd takes a whole number (8 bits: 0 to 255), not float"),
        ("Smpl_Prd", "20", TypeError, "Smpl_Prd takes a whole number (8 bits: 0 to 255), not str"),
        ("Smpl_Prd", True, TypeError, "not bool"),
        ("Xincl_Out", 1, ValueError, "Register Xincl_Out is read-only"),
        ("Nothing", 1, ValueError, 'Unknown register "Nothing" (reg list shows them)'),
    ],
)
def test_a_write_that_does_not_fit_the_register_map_is_refused_and_nothing_written(chip, name, value, kind, text):
    before = chip.read_raw("Smpl_Prd")
    with pytest.raises(kind) as raised:
        chip.write(name, value)
    assert text in str(raised.value)
    assert chip.read_raw("Smpl_Prd") == before


def test_a_command_register_cannot_be_read(chip):
    with pytest.raises(ValueError, match="is not readable"):
        chip.read("Command")


def test_outputs_is_a_named_tuple_of_the_seven_outputs_flags_and_status(chip):
    o = chip.outputs()
    assert isinstance(o, clinora.Outputs)
    assert o._fields == ("Supply", "Xaccel", "Yaccel", "Aux_ADC", "Temp", "Xincl", "Yincl",
                         "new_data", "alarm", "status")
    assert o.Xincl == pytest.approx(10.0, abs=0.5)
    assert o.Yincl == pytest.approx(-5.0, abs=0.5)
    assert o.Temp == pytest.approx(25.0, abs=2.0)
    assert (o.alarm, o.status) == (False, 0)
    for unit in ("Supply: V", "Xaccel: g", "Temp: degC", "Xincl: deg"):
        assert unit in clinora.Outputs.__doc__


@pytest.mark.parametrize(
    "arguments, text",
    [
        ({"interface": "serial"}, 'interface: "serial" is not one of "sim", "parallel", "usb"'),
        ({"interface": "sim", "card": 4}, "card: 4 is not a whole number from 0 to 3"),
        ({"interface": "sim", "sim_cards": 5}, "sim_cards: 5 is not a whole number from 1 to 4"),
        ({"interface": "usb", "sim_seed": 3}, 'sim_seed and sim_cards need interface="sim"'),
        ({"interface": "sim", "port": "37g"}, '--port: "37g" is not a port address in hexadecimal'),
    ],
)
def test_wrong_arguments_to_open_raise_value_error(folder, arguments, text):
    with pytest.raises(ValueError) as raised:
        clinora.open(**arguments)
    assert text in str(raised.value)


def test_a_card_that_is_not_there_is_no_interface(folder):
    with pytest.raises(clinora.NoInterface) as raised:
        clinora.open("sim", card=2, sim_cards=2)
    assert str(raised.value) == "No adapter card at Ezusb-2"
    assert isinstance(raised.value, OSError)
    assert (raised.value.cause, raised.value.hint, raised.value.errno) == (None, None, None)


def test_a_config_that_was_named_must_be_readable(folder):
    with pytest.raises(clinora.Error) as raised:
        clinora.open("sim", config=folder / "missing.cfg")
    assert str(raised.value).startswith(f"Cannot read {folder / 'missing.cfg'}: ")
    assert raised.value.errno == errno.ENOENT


def test_open_takes_what_is_not_given_from_the_config_and_a_given_argument_wins(folder):
    (folder / "Clinora.cfg").write_text("Interface = 2\nPort Address = 888\n")
    with clinora.open("sim", sim_cards=2, config=folder / "Clinora.cfg") as chip:
        assert "simulated adapter card Ezusb-0" in repr(chip)
    with clinora.open("sim", sim_cards=2, card=1, config=folder / "Clinora.cfg") as chip:
        assert "simulated adapter card Ezusb-1" in repr(chip)
    with clinora.open("sim", port=0x278, config=folder / "Clinora.cfg") as chip:
        assert "simulated parallel port 278h" in repr(chip)


def test_an_unplugged_card_is_a_device_gone_with_the_cards_cause(folder):
    with clinora.open("sim", card=0) as chip:
        chip.sim.fault("Adapter card unplugged", True)
        with pytest.raises(clinora.DeviceGone) as raised:
            chip.read("Xincl")
    e = raised.value
    assert isinstance(e, clinora.Error)
    assert e.errno == errno.ENODEV
    assert e.cause is not None and e.cause.endswith("was unplugged.")
    assert e.cause in str(e)
    assert str(e).splitlines()[0] == "A transfer to the chip failed"


def test_a_card_answering_short_replies_is_a_failed_transfer(folder):
    with clinora.open("sim", card=0) as chip:
        chip.sim.fault("Card answers short replies", True)
        with pytest.raises(clinora.TransferFailed) as raised:
            chip.outputs()
    assert "A transfer to the chip failed" in str(raised.value)
