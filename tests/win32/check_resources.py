#!/usr/bin/env python3
"""Checks the PE header and the resources of KeltoTextkonverter.exe, or of
kelto.exe.

usage: check_resources.py KeltoTextkonverter.exe Unit1.dfm kelto-textkonverter.ico
                          VERSION PRODUCT_VERSION_STRING PRODUCT_NAME
       check_resources.py --filter kelto.exe VERSION PRODUCT_NAME

VERSION is the program's four-part version (the fixed file and product
version and the "FileVersion" string), PRODUCT_VERSION_STRING the
"ProductVersion" string, PRODUCT_NAME the "ProductName" string. kelto.exe
carries only a version record, whose "ProductVersion" is VERSION.
"""
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

LANG_NEUTRAL = 0x0000
LANG_GERMAN = 0x0407  # German (Germany)
RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 10, 14, 16, 24

# What Windows itself ships; anything else would have to lie beside the .exe.
# The text area adds Uniscribe, input methods, MSAA and OLE automation (all
# part of Windows since Windows 2000); UI Automation is loaded at run time.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "msvcrt.dll",
               "advapi32.dll", "shell32.dll", "ole32.dll", "uxtheme.dll", "usp10.dll",
               "imm32.dll", "oleacc.dll", "oleaut32.dll"}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def resources(pe):
    """{type: [(name or id, language, bytes)]} of every resource."""
    found = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for entry in kind.directory.entries:
            key = str(entry.name) if entry.name is not None else entry.id
            for language in entry.directory.entries:
                data = pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
                found.setdefault(kind.id, []).append((key, language.id, data))
    return found


def check_header(pe, subsystem="IMAGE_SUBSYSTEM_WINDOWS_GUI"):
    check(pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"], "not i386")
    check(pe.OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE, "not PE32")
    check(pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE[subsystem],
          f"subsystem {pe.OPTIONAL_HEADER.Subsystem}, not {subsystem}")
    # Up to 4 GiB of address space on 64-bit Windows instead of 2 GiB.
    check(pe.FILE_HEADER.Characteristics & 0x0020, "not large-address-aware")
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    check(flags & 0x0040, "no dynamic base (ASLR)")
    check(flags & 0x0100, "not NX compatible (DEP)")
    dlls = {entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT}
    check(dlls <= SYSTEM_DLLS, f"imports DLLs that Windows does not ship: {sorted(dlls - SYSTEM_DLLS)}")
    # The stack protector's run time, linked in, seeds its guard with
    # CryptGenRandom: nothing else in the programs asks for random numbers.
    functions = {f.name for entry in pe.DIRECTORY_ENTRY_IMPORT for f in entry.imports}
    check(b"CryptGenRandom" in functions, "no stack protector (libssp) linked in")


def check_form(found, dfm):
    check(found.get(RT_RCDATA) == [("TFORM1", LANG_NEUTRAL, dfm)],
          "RCDATA: want exactly TFORM1, language neutral, the form resource's bytes")


def check_icon(found, ico):
    groups = found.get(RT_GROUP_ICON, [])
    check([(n, l) for n, l, _ in groups] == [("MAINICON", LANG_GERMAN)],
          f"group icons: want only MAINICON, German, got {[(n, hex(l)) for n, l, _ in groups]}")
    icons = found.get(RT_ICON, [])
    check(len(icons) == 1, f"want one icon image, got {len(icons)}")
    if not groups or len(icons) != 1:
        return
    reserved, kind, count = struct.unpack_from("<HHH", groups[0][2])
    check((reserved, kind, count) == (0, 1, 1), "group icon: want one icon")
    width, height, colours, _, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH",
                                                                              groups[0][2], 6)
    check((width, height, colours, bits) == (32, 32, 16, 4),
          f"icon entry {width}x{height}, {colours} colours, {bits} bpp")
    check(icon_id == icons[0][0] and icons[0][1] == LANG_GERMAN, "icon image id or language")
    image = icons[0][2]
    header = struct.unpack_from("<IiiHH", image)
    check(header == (40, 32, 64, 1, 4), f"icon image header {header}")
    # The same image as the committed .ico, whose single image starts at 22.
    check(image == ico[22:], "icon image differs from kelto-textkonverter.ico")


def check_manifest(found):
    manifests = found.get(RT_MANIFEST, [])
    check([(n, l) for n, l, _ in manifests] == [(1, LANG_NEUTRAL)],
          f"manifests: want only id 1, neutral, got {[(n, hex(l)) for n, l, _ in manifests]}")
    if not manifests:
        return
    text = manifests[0][2]
    check(text.startswith(b'<?xml version="1.0" encoding="UTF-8"'), "manifest: UTF-8 XML")
    ns = "{urn:schemas-microsoft-com:asm.v1}"
    root = ET.fromstring(text)
    check(root.tag == ns + "assembly" and root.get("manifestVersion") == "1.0",
          "manifest: assembly, manifestVersion 1.0")
    check([child.tag for child in root] == [ns + "assemblyIdentity", ns + "dependency"],
          f"manifest: want only assemblyIdentity and dependency, got {[c.tag for c in root]}")
    identity = root.find(ns + "assemblyIdentity")
    check(identity is not None and identity.get("type") == "win32" and
          identity.get("version") == "1.0.0.0" and identity.get("processorArchitecture") == "*" and
          identity.get("name"), "manifest: own identity")
    dependencies = root.findall(f"{ns}dependency/{ns}dependentAssembly/{ns}assemblyIdentity")
    check(len(dependencies) == 1 and len(list(root.find(ns + "dependency"))) == 1,
          "manifest: one dependency")
    if dependencies:
        check(dict(dependencies[0].attrib) == {
            "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"},
              f"manifest: dependency {dependencies[0].attrib}")


def packed(version):
    """The (MS, LS) pair of a fixed version record for "a.b.c.d"."""
    a, b, c, d = (int(part) for part in version.split("."))
    return (a << 16 | b, c << 16 | d)


def check_version(pe, found, version, product_version, product_name):
    records = found.get(RT_VERSION, [])
    check([(n, l) for n, l, _ in records] == [(1, LANG_GERMAN)],
          f"version records: want only id 1, German, got {[(n, hex(l)) for n, l, _ in records]}")
    fixed = pe.VS_FIXEDFILEINFO[0]
    check((fixed.FileVersionMS, fixed.FileVersionLS) == packed(version),
          f"fixed file version {version}")
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == packed(version),
          f"fixed product version {version}")
    check(fixed.FileFlags == 0x22 and fixed.FileFlagsMask == 0x3F,
          f"flags {fixed.FileFlags:#x} mask {fixed.FileFlagsMask:#x}")
    check(fixed.FileOS == 0x4, f"file OS {fixed.FileOS:#x}")
    check((fixed.FileType, fixed.FileSubtype) == (1, 0), "file type application, subtype 0")
    check((fixed.FileDateMS, fixed.FileDateLS) == (0, 0), "file date 0")

    tables, translations = string_table(pe)
    check([langid for langid, _ in tables] == [b"040704E4"], f"string tables {tables}")
    want = [
        ("CompanyName", None), ("FileDescription", ""), ("FileVersion", version),
        ("InternalName", None), ("LegalCopyright", None), ("LegalTrademarks", ""),
        ("OriginalFilename", ""), ("ProductName", product_name),
        ("ProductVersion", product_version), ("Comments", None), ("Spezielles Build", ""),
    ]
    if tables:
        got = tables[0][1]
        check([k for k, _ in got] == [k for k, _ in want], f"string entries {got}")
        for (key, value), (_, expected) in zip(got, want):
            check(expected is None or value == expected, f"{key} = {value!r}, want {expected!r}")
    check(translations == [{"Translation": "0x0407 0x04e4"}], f"translation {translations}")


def string_table(pe):
    """The entries of the only string table, and the translations."""
    tables, translations = [], []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            tables = [(t.LangID, [(k.decode(), v.decode()) for k, v in t.entries.items()])
                      for t in info.StringTable]
        elif info.Key == b"VarFileInfo":
            translations = [{k.decode(): v.decode() if isinstance(v, bytes) else v
                             for k, v in var.entry.items()} for var in info.Var]
    return tables, translations


def check_filter(path, version, product_name):
    pe = pefile.PE(path)
    check_header(pe, "IMAGE_SUBSYSTEM_WINDOWS_CUI")
    found = resources(pe)
    check(set(found) == {RT_VERSION}, f"resource types {sorted(found)}, want only a version record")
    records = found.get(RT_VERSION, [])
    check([(n, l) for n, l, _ in records] == [(1, LANG_GERMAN)],
          f"version records: want only id 1, German, got {[(n, hex(l)) for n, l, _ in records]}")
    if not records:
        return
    fixed = pe.VS_FIXEDFILEINFO[0]
    check((fixed.FileVersionMS, fixed.FileVersionLS) == packed(version) and
          (fixed.ProductVersionMS, fixed.ProductVersionLS) == packed(version),
          f"fixed file and product version {version}")
    check(fixed.FileOS == 0x4 and (fixed.FileType, fixed.FileSubtype) == (1, 0) and
          (fixed.FileDateMS, fixed.FileDateLS) == (0, 0), "file OS, type, subtype or date")
    tables, translations = string_table(pe)
    check([langid for langid, _ in tables] == [b"040704E4"], f"string tables {tables}")
    if tables:
        got = dict(tables[0][1])
        want = {"FileVersion": version, "ProductVersion": version, "ProductName": product_name,
                "OriginalFilename": "kelto.exe", "InternalName": "kelto",
                "FileDescription": "Kelto-Text-Filter für die Eingabeaufforderung"}
        for key, value in want.items():
            check(got.get(key) == value, f"{key} = {got.get(key)!r}, want {value!r}")
        check(bool(got.get("CompanyName")) and bool(got.get("LegalCopyright")),
              f"maker's details {got}")
    check(translations == [{"Translation": "0x0407 0x04e4"}], f"translation {translations}")


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--filter":
        check_filter(*sys.argv[2:5])
    elif len(sys.argv) == 7:
        check_window(*sys.argv[1:7])
    else:
        sys.exit(__doc__)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print("PE header and resources as required")


def check_window(path, dfm_path, ico_path, version, product_version, product_name):
    pe = pefile.PE(path)
    with open(dfm_path, "rb") as f:
        dfm = f.read()
    with open(ico_path, "rb") as f:
        ico = f.read()
    found = resources(pe)
    check_header(pe)
    check(set(found) == {RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST},
          f"resource types {sorted(found)}")
    check_form(found, dfm)
    check_icon(found, ico)
    check_manifest(found)
    if RT_VERSION in found:
        check_version(pe, found, version, product_version, product_name)


if __name__ == "__main__":
    main()
