#!/usr/bin/env python3
"""Writes the small seed corpus of every fuzz target into fuzz/corpus/<target>/seeds."""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    folder = os.path.join(ROOT, target, "seeds")
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def words(*values):
    return b"".join(struct.pack("<h", v) for v in values)


def call(pick, sub, ints=(), pts=()):
    return bytes([pick, sub, len(pts) // 2, len(ints)]) + words(*ints) + words(*pts)


# Indices into the harness's opcode list: 3 is polyline (6), 5 text (8), 2 escape (5).
put("entry_sequence", "polyline", call(3, 0, pts=(100, 200, 400, 200)))
put("entry_sequence", "text", call(5, 0, ints=(72, 105), pts=(100, 300)))
put("entry_sequence", "fill_and_page", call(6, 0, pts=(10, 10, 100, 10, 100, 100)) + call(2, 0))
put("entry_sequence", "image_escape", call(0x82, 3, ints=(0, 0, 0, 0, 0), pts=(100, 100, 499, 299)))
put("entry_sequence", "include_escape", call(0x82, 10, pts=(100, 100, 699, 399)))

put("configuration", "all_keywords",
    "psfonts(C:\\FONTS) eoftype(MAC) imgtype(COMPACT) resfont(LW+) margins(18 18 18.5 -18)")
put("configuration", "no_close", "margins(12 ")
put("configuration", "short", "eoftype(")

put("font_information", "pfb_font", "name(Alpha-Roman) file(A) face(60) attributes(1) encode(1)")
put("font_information", "pfa_font", "face(61)\nname(Beta)\nfile(B)\n")
put("font_information", "no_close", "name(Unclosed face(7)")

pfb = b"\x80\x01" + struct.pack("<I", 6) + b"%!FT\r\n" + b"\x80\x02" + struct.pack("<I", 100) + bytes(range(100)) + b"\x80\x03"
put("font_download", "pfb", b"\x01" + pfb)
put("font_download", "pfb_truncated", b"\x01" + pfb[:40])
put("font_download", "pfa", b"\x00%!PS-AdobeFont-1.0: Fuzz\n/FontName /Fuzz def\n")


def image(width, height, data, planes=1, patlen=1, header_words=8):
    header = struct.pack(">8h", 1, header_words, planes, patlen, 1, 1, width, height)
    header += b"\x00\x00" * (header_words - 8)
    return header + data


placement = bytes([1, 0, 0, 1, 1]) + struct.pack("<h", 900) + bytes([12, 12, 50, 0, 50, 0])
put("bit_image", "run_length", placement + image(16, 3, bytes([0, 0, 0xFF, 2, 0x82, 0x80, 2, 0xF0, 0x0F])))
put("bit_image", "pattern_runs", placement + image(24, 2, bytes([0, 3, 0xAA, 0x83, 0x00, 0x03, 0x55])))
put("bit_image", "two_planes", placement + image(8, 2, bytes([0x81, 0x01, 0x01, 0x81]), planes=2))

eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n%%Creator: test\nnewpath 0 0 moveto 100 50 lineto stroke\nshowpage\n"
put("inclusion", "eps", bytes([1, 1, 10, 10, 40, 30]) + eps.encode())
atend = "%!PS-Adobe-2.0\n%%BoundingBox: (atend)\n" + "% filler\n" * 120 + "%%Trailer\n%%BoundingBox: 0 0 10 10\n"
put("inclusion", "atend", bytes([0, 0, 10, 10, 40, 30]) + atend.encode())
binary = b"\xc5\xd0\xd3\xc6" + struct.pack("<II", 30, len(eps)) + b"\x00" * 18 + eps.encode()
put("inclusion", "binary_header", bytes([1, 0, 10, 10, 40, 30]) + binary)

put("call_script", "example",
    "# a line and a word\nopen_workstation ints 1 1 1 3 1 1 1 0 0 1 2\npolyline pts 100 200 400 200\n"
    "set_text_font ints 14\ntext pts 100 300 str \"Hello\"\nescape.20\nclose_workstation\n")
put("call_script", "values", "5.27 ints 0x10 'a' '\\n' -3 65535 ctl 3=2 mode 1\nhome C:\\ZOK\n")
put("call_script", "error", "polyline pts 1 2 3\n")

# The metafile seeds are recordings that zokps --record made of the call
# script seed "example" and of the demo (fuzz/corpus/metafile/seeds/).

# DOS names, one a line: plain, mixed case, wildcards, "..", drives, links
# inside and out of drive E: of the harness's tree.
put("dos_names", "names",
    "E:\\A.TXT\ne:\\sub\\b.ps\nE:\\INSIDE\\B.PS\nE:\\OUT\\SECRET\nE:\\SECRET.LNK\nE:\\Sub\\ROOT\\etc\\passwd\n"
    "C:\\ZOKDRV\\PST*.CNF\n..\\..\\..\\x\nE:*.*\nE:\\SUB\\?.PS\nF:\\NOPE\nE:\\OUT\\..\\A.TXT\n")
put("dos_names", "deep", "E:\\Sub\\deeper\\..\\..\\..\\..\\A.TXT\nE:\\INSIDE\\..\\INSIDE\\NEW.PS\n")
