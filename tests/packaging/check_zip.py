#!/usr/bin/env python3
"""Checks the Windows zip as a user gets it.

  check_zip.py ZIP FOLDER VERSION DFM PROGRAM...

The zip holds one folder FOLDER with the PROGRAMs, byte for byte the files
that the tests ran, LIESMICH.txt, a German guide that names the window's buttons as the form
resource has them, and LIZENZEN.txt with the notices of the run-time
libraries linked into the programs. Both are text files that Notepad shows
correctly (UTF-8 with byte order mark, CR LF).
"""

import os
import re
import sys
import zipfile

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def notepad_text(name, data):
    """The text of a file for Notepad, or None when it is no such file."""
    check(data.startswith(b"\xef\xbb\xbf"), f"{name}: no UTF-8 byte order mark")
    check(b"\n" not in data.replace(b"\r\n", b"") and b"\r" not in data.replace(b"\r\n", b""),
          f"{name}: a line break that is not CR LF")
    check(data.endswith(b"\r\n"), f"{name}: the last line has no line break")
    try:
        return data[3:].decode("utf-8")
    except UnicodeDecodeError as error:
        check(False, f"{name}: not UTF-8: {error}")
        return None


def check_notices(data):
    text = notepad_text("LIZENZEN.txt", data)
    if text is None:
        return
    check("winpthreads" in text and "Permission is hereby granted" in text,
          "LIZENZEN.txt lacks the notice of winpthreads")
    check("@KELTO" not in text, "LIZENZEN.txt: a placeholder was left")


def check_guide(data, version, buttons, programs):
    text = notepad_text("LIESMICH.txt", data)
    if text is None:
        return
    lines = text.split("\r\n")
    check(lines[0] == f"Kelto Textkonverter {version}", f"LIESMICH.txt: first line {lines[0]!r}")
    long_lines = [line for line in lines if len(line) > 79]
    check(not long_lines, f"LIESMICH.txt: lines longer than 79 characters: {long_lines}")
    for button in buttons:
        check(f"„{button}“" in text, f"LIESMICH.txt does not name the button {button!r}")
    for program in programs:
        check(program in text, f"LIESMICH.txt does not name {program}")
    check("@" not in text, "LIESMICH.txt: a placeholder was left")


def main():
    zip_path, folder, version, dfm, *programs = sys.argv[1:]
    with open(dfm, encoding="utf-8") as f:
        buttons = re.findall(r"^    Caption = '([^']*)'", f.read(), re.M)
    names = [os.path.basename(p) for p in programs]
    with zipfile.ZipFile(zip_path) as archive:
        check(archive.testzip() is None, "the zip is damaged")
        entries = {i.filename for i in archive.infolist() if not i.is_dir()}
        expected = {f"{folder}/{name}" for name in names + ["LIESMICH.txt", "LIZENZEN.txt"]}
        check(entries == expected,
              f"zip entries: extra {sorted(entries - expected)}, missing {sorted(expected - entries)}")
        folders = {i.filename for i in archive.infolist() if i.is_dir()}
        check(folders <= {f"{folder}/"}, f"other folders in the zip: {sorted(folders)}")
        for program, name in zip(programs, names):
            entry = f"{folder}/{name}"
            if entry in entries:
                with open(program, "rb") as f:
                    check(archive.read(entry) == f.read(), f"{entry} is not the program the tests ran")
        if f"{folder}/LIESMICH.txt" in entries:
            check_guide(archive.read(f"{folder}/LIESMICH.txt"), version, buttons, names)
        if f"{folder}/LIZENZEN.txt" in entries:
            check_notices(archive.read(f"{folder}/LIZENZEN.txt"))
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
