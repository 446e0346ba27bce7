#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/. Run it again after changing an
input layout; the fuzzers start from these and find the rest themselves."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- Clinora.cfg --------------------------------------------------------------------------
for name, text in {
    "saved": b"Interface = 2 \r\nPort Address = 888 \r\nFactory = 0 \r\n",
    "parallel": b"Interface = 1 \r\nPort Address = 956 \r\nFactory = 1 \r\n",
    "negative": b"Interface = -1 \r\nPort Address = -32768 \r\nFactory = 32767 \r\n",
    "unusable_lines": b"no equals sign\r\n= 5\r\nUnknown = 3\r\nInterface = 70000\r\nFactory = 1.5\r\n",
    "lf_only": b"Interface = 2\nPort Address = 0x378\nFactory = 1e2\n",
    "empty": b"",
}.items():
    write("fuzz_config", name, text)

# ---- number readers: separator byte, two 16-bit bounds, the text ----------------------------
def number(sep_comma, lo, hi, text):
    return bytes([1 if sep_comma else 0]) + struct.pack("<hh", lo, hi) + text


for name, data in {
    "delay": number(False, 0, 10000, b"12.4"),
    "comma": number(True, 0, 10000, b" -3,5e2 "),
    "huge": number(False, -32768, 32767, b"1e400"),
    "tiny": number(False, 0, 255, b"-1e-400"),
    "sign_only": number(False, 0, 4095, b"-"),
    "trailing": number(False, 1, 255, b"40us"),
    "hex": number(False, 0, 32767, b"7fFf"),
    "hex_long": number(False, 0, 32767, b"12345"),
    "half": number(True, -10, 10, b"2,5"),
}.items():
    write("fuzz_numbers", name, data)

# ---- adapter replies: one piece per request, in the order the program makes them ------------
def ok(data=b"", length=None):
    return bytes([0, len(data) if length is None else length]) + data


def pipe_info(packet3=512):
    info = bytearray(356)
    for k, (ep, size) in enumerate([(0x01, 64), (0x81, 64), (0x02, 512), (0x86, packet3)]):
        at = 16 + 20 * k
        info[at:at + 2] = struct.pack("<H", size)
        info[at + 2] = ep
    return bytes([0, 255]) + bytes(info)


def string_descriptor(text):
    d = bytes([2 + 2 * len(text), 3]) + b"".join(bytes([ord(c), 0]) for c in text)
    return ok(d[:4]) + ok(d)


def card(product=0xED03, packet3=512):
    desc = bytearray(18)
    desc[8:12] = struct.pack("<HH", 0x1209, product)
    return (bytes([1]) + ok(bytes(desc)) + string_descriptor("Clinora USB-SPI") + string_descriptor("FIFO4")
            + pipe_info() + ok(length=1) + pipe_info() + ok(bytes([1, 5])) + pipe_info(packet3))


def session(words):
    out = bytes([1]) + pipe_info() + ok(length=1) + pipe_info() + ok(bytes([25, 0x78]))
    out += bytes([len(words)]) + b"".join(struct.pack(">H", w) for w in words)
    out += pipe_info() + ok(length=3 + 2 * len(words)) + pipe_info()
    out += ok(b"".join(struct.pack(">H", (w * 7) & 0xFFFF) for w in words))
    out += pipe_info() + ok(length=7) + pipe_info() + ok(bytes([0, 0, 0x0A, 0x55]))
    return out


write("fuzz_adapter_replies", "fifo4_at_0", card() + bytes([0, 0, 0]) + session([0x0400, 0x0400]))
write("fuzz_adapter_replies", "mcp_full_speed_at_0", card(0xEF00, 64) + bytes([0, 0, 0]) + session([0xFFFF] * 16))
write("fuzz_adapter_replies", "card_at_2", bytes([0, 0]) + card() + bytes([0]) + session([0x1234]))
write("fuzz_adapter_replies", "short_reply", card() + bytes([0, 0, 0]) + session([0x0A00, 0x0A00])[:-3])
write("fuzz_adapter_replies", "nothing", b"")


# ---- setup files --------------------------------------------------------------------------
for name, text in {
    "valid": b'{"registers": {"Smpl_Prd": {"value": "0x0010", "meaning": "2.08 ms"}, "Avg_Cnt": {"value": "0x0003"},'
             b' "Alm_Ctrl": {"value": "0x0200"}, "Aux_DAC": {"value": "0x0100"}}}',
    "unknown_register": b'{"registers": {"Nonesuch": {"value": "0x0001"}}}',
    "read_only": b'{"registers": {"Supply": {"value": "0x0001"}}}',
    "too_wide": b'{"registers": {"Avg_Cnt": {"value": "0xFFFF"}}}',
    "malformed": b'{"registers": {"Smpl_Prd": {"value": "0x0010"',
    "empty_object": b'{}',
    "number_too_large": b'{"registers": {"Smpl_Prd": 555e503}}',   # once crashed the reader
    "duplicate": b'{"registers": {"Smpl_Prd": {"value": "0x0010"},\n "Smpl_Prd": {"value": "0x0020"}}}',
    "unknown_keys": b'{"extra": 1, "registers": {"Avg_Cnt": {"vaule": "0x0003"}}}',
    "no_prefix": b'{"registers": {"Avg_Cnt": {"value": "10"}}}',
    "no_registers": b'{"program": "clinora", "registers": {}}',
    "deep": b'{"registers": {"Avg_Cnt": {"value": "0x0001", "meaning": [[[[{"a": [1]}]]]]}}}',
}.items():
    write("fuzz_setup_file", name, text)


# ---- clinora-cli command lines: arguments separated by NUL bytes ----------------------------
for name, args in {
    "read": ["--simulate", "read", "--json"],
    "log": ["--simulate", "log", "--count", "5", "--delay", "2.5", "--out", "-", "--timestamps"],
    "log_both": ["log", "--count", "5", "--seconds", "3"],
    "reg_write": ["--interface", "usb", "--card", "2", "reg", "write", "Avg_Cnt", "0x3"],
    "setup": ["--port", "0x378", "setup", "load", "chip.json", "--dry-run"],
    "help": ["reg", "--help"],
    "bad": ["--card", "9", "probe"],
    "nan_seconds": ["--simulate", "log", "--seconds", "nan"],
    "inf_delay": ["log", "--delay", "inf", "--count", "2"],
    "tilt_overflow": ["--simulate", "--sim-tilt", "1e999,0", "read"],
    "tilt_nan": ["--simulate", "--sim-tilt", "nan,nan", "read"],
    "count_hex": ["log", "--count", "0x10"],
    "count_octal_looking": ["log", "--count", "010"],
    "count_past_range": ["log", "--count", "9223372036854775808"],
    "seed_negative": ["--sim-seed", "-1", "probe"],
}.items():
    write("fuzz_cli_arguments", name, b"\0".join(a.encode() for a in args))
