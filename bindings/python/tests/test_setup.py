# SPDX-License-Identifier: GPL-3.0-or-later
"""Setup files from Python: the same files clinora-cli and the desktop program save and load."""

import errno
import json

import pytest

import clinora


def test_a_saved_setup_loads_back_into_the_chip(chip, folder):
    chip.write("Smpl_Prd", 33)
    chip.write("Xincl_Null", -7)
    assert chip.setup_save(folder / "setup.json") == str(folder / "setup.json")
    saved = json.loads((folder / "setup.json").read_text())
    assert saved["registers"]["Smpl_Prd"]["value"] == "0x0021"

    chip.write("Smpl_Prd", 4)
    chip.write("Xincl_Null", 0)
    written = chip.setup_load(folder / "setup.json")
    assert written["Smpl_Prd"] == 33 and written["Xincl_Null"] == 0x1F9
    assert list(written)[-3:] == ["Alm_Ctrl", "Gpio_Ctrl", "Msc_Ctrl"], "in the order a load writes them"
    assert chip.read_raw("Smpl_Prd") == 33
    assert chip.read("Xincl_Null") == -7


def test_a_dry_run_says_what_would_be_written_and_writes_nothing(chip, folder):
    (folder / "s.json").write_text('{"registers": {"Smpl_Prd": {"value": "0x0010"}}}')
    before = chip.read_raw("Smpl_Prd")
    assert chip.setup_load(folder / "s.json", dry_run=True) == {"Smpl_Prd": 16}
    assert chip.read_raw("Smpl_Prd") == before


def test_an_existing_setup_file_is_replaced_only_when_forced(chip, folder):
    (folder / "s.json").write_text("keep")
    with pytest.raises(clinora.Error) as raised:
        chip.setup_save(folder / "s.json")
    assert raised.value.errno == errno.EEXIST
    assert (folder / "s.json").read_text() == "keep"
    chip.setup_save(folder / "s.json", force=True)
    assert "registers" in json.loads((folder / "s.json").read_text())


def test_an_invalid_setup_file_lists_every_problem_and_writes_nothing(chip, folder):
    path = folder / "bad.json"
    path.write_text('{"registers": {"Smpl_Prd": {"value": "0x0100"}, "Xincl_Out": {"value": "0x0001"}}}')
    before = chip.read_raw("Smpl_Prd")
    with pytest.raises(clinora.SetupInvalid) as raised:
        chip.setup_load(path)
    e = raised.value
    assert isinstance(e, ValueError) and isinstance(e, clinora.Error)
    assert len(e.problems) == 2
    assert str(e).splitlines() == [f"{path}: {p}" for p in e.problems] + ["Nothing was written."]
    assert chip.read_raw("Smpl_Prd") == before


def test_a_setup_file_that_cannot_be_read_says_why(chip, folder):
    with pytest.raises(clinora.Error) as raised:
        chip.setup_load(folder / "missing.json")
    assert raised.value.errno == errno.ENOENT
    assert str(raised.value).startswith(f"Cannot read {folder / 'missing.json'}")
