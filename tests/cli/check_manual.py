#!/usr/bin/env python3
"""The manual page renders without warnings and says what `kelto --help` says:
the same options, exit statuses and line conventions; the help is the short
form, the page has the details.

    check_manual.py KELTO_BINARY MANUAL_PAGE
"""
import re
import subprocess
import sys


def squeeze(text):
    return " ".join(text.replace("\u2010", "").split())


def main():
    kelto, page = sys.argv[1], sys.argv[2]
    warnings = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", page],
                              capture_output=True, text=True).stderr
    if warnings:
        sys.exit("groff warns:\n" + warnings)
    rendered = subprocess.run(["groff", "-man", "-Tutf8", "-P", "-cbou", "-rLL=500n", page],
                              capture_output=True, text=True, check=True).stdout
    manual = squeeze(rendered)
    help_text = subprocess.run([kelto, "--help"], capture_output=True, text=True,
                               check=True).stdout
    expected = []
    expected += re.findall(r"^ +((?:-\w, )?--\w*)", help_text, re.M)
    statuses = help_text.split("Exit-Status:")[1].split(".")[0]
    expected += [f"{n} {what.strip()}" for n, what in re.findall(r"([0-3]) ([^,]+)", statuses)]
    for paragraph in ("Textmodus",):
        start = help_text.index(paragraph)
        first_sentence = re.split(r"\.\s", help_text[start:])[1]
        expected.append(first_sentence)
    missing = [e for e in expected if squeeze(e) not in manual]
    if missing:
        sys.exit("the manual page lacks: " + "; ".join(missing))
    print(f"{len(expected)} parts of --help found in {page}")


main()
