#!/usr/bin/env python3
"""Checks the Debian package as a user gets it.

  check_deb.py contents DEB VERSION SOURCE_DIR PAGE...
                                                 files, modes, control fields, documents;
                                                 PAGEs: the programs with a manual page
  check_deb.py kelto DEB VERSION                 the unpacked filter on samples
  check_deb.py window DEB PROBE_LIBRARY DFM      the unpacked window program, offscreen
  check_deb.py hardening DEB COMPILE_COMMANDS SOURCE_DIR
                                                 Debian's hardening in the build and the
                                                 programs, and no hardening tag of lintian
  check_deb.py appstream DEB                     appstreamcli compose on the unpacked tree
  check_deb.py manuals DEB PAGE...               the German and English manual pages as
                                                 man-db shows them

Each command unpacks the package with dpkg-deb into a scratch folder of its own.
"""

import gzip
import os
import re
import subprocess
import sys
import tarfile
import tempfile

PACKAGE = "kelto-textkonverter"
DOC = f"usr/share/doc/{PACKAGE}"
PROGRAMS = ["usr/bin/kelto", "usr/bin/kelto-textkonverter"]

# Path in the package -> (mode, file in the source tree it must equal, or None).
EXPECTED_FILES = {
    "usr/bin/kelto": (0o755, None),
    "usr/bin/kelto-textkonverter": (0o755, None),
    "usr/share/applications/de.kelto.textkonverter.desktop":
        (0o644, "resources/linux/de.kelto.textkonverter.desktop"),
    "usr/share/metainfo/de.kelto.textkonverter.metainfo.xml":
        (0o644, "resources/linux/de.kelto.textkonverter.metainfo.xml"),
    "usr/share/icons/hicolor/32x32/apps/kelto-textkonverter.png":
        (0o644, "resources/icon/kelto-textkonverter.png"),
    "usr/share/icons/hicolor/scalable/apps/kelto-textkonverter.svg":
        (0o644, "resources/icon/hicolor/scalable/apps/kelto-textkonverter.svg"),
    f"{DOC}/copyright": (0o644, "resources/linux/copyright"),
    f"{DOC}/changelog.gz": (0o644, None),
    "usr/share/lintian/overrides/kelto-textkonverter": (0o644, "resources/linux/lintian-overrides"),
}
# The icon in every size of the hicolor theme; those up to 32 pixels are drawn
# for their size, on whole pixels.
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
DRAWN_ICON_SIZES = [16, 22, 24, 32]
for _size in ICON_SIZES:
    if _size != 32:
        _path = f"hicolor/{_size}x{_size}/apps/kelto-textkonverter.png"
        EXPECTED_FILES[f"usr/share/icons/{_path}"] = (0o644, f"resources/icon/{_path}")
# The manual pages, compressed as Debian ships them, by program: German where
# man looks for German pages, English where it looks for all others.
MAN_PAGES = {}
MAN_LANGUAGES = {"de": "usr/share/man/de/man1", "en": "usr/share/man/man1"}
SECTIONS = {"de": ["BEZEICHNUNG", "ÜBERSICHT", "BESCHREIBUNG", "SIEHE AUCH"],
            "en": ["NAME", "SYNOPSIS", "DESCRIPTION", "SEE ALSO"]}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


def unpack(deb, scratch):
    root = os.path.join(scratch, "root")
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    return root


def control_fields(deb):
    fields, key = {}, None
    for line in run("dpkg-deb", "-f", deb).splitlines():
        if line.startswith(" ") and key:
            fields[key] += "\n" + line
        else:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def package_of_library(path):
    """The installed Debian package that holds a shared library (merged /usr aware)."""
    candidates = [path]
    if path.startswith("/usr/"):
        candidates.append(path[len("/usr"):])
    else:
        candidates.append("/usr" + path)
    for candidate in candidates:
        result = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        if result.returncode == 0:
            return result.stdout.split(":")[0]
    return None


def needed_packages(binary):
    """The packages that hold the libraries a binary names as NEEDED."""
    dynamic = run("readelf", "-d", binary)
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    resolved = dict(re.findall(r"^\s*(\S+) => (/\S+)", run("ldd", binary), re.M))
    packages = set()
    for soname in needed:
        if check(soname in resolved, f"{binary}: {soname} not found by ldd"):
            package = package_of_library(os.path.realpath(resolved[soname])) or \
                package_of_library(resolved[soname])
            if check(package is not None, f"{soname}: no installed package holds it"):
                packages.add(package)
    return packages


def check_control(deb, version):
    fields = control_fields(deb)
    arch = run("dpkg", "--print-architecture").strip()
    expected = {
        "Package": PACKAGE,
        "Version": version,
        "Architecture": arch,
        "Section": "text",
        "Priority": "optional",
        "Recommends": "fonts-liberation | fonts-liberation2 | fonts-croscore, qt6-translations-l10n, "
                      "qt6-wayland",
    }
    for key, value in expected.items():
        check(fields.get(key) == value, f"control {key}: {fields.get(key)!r}, expected {value!r}")
    check(re.fullmatch(r".+ <[^@\s]+@[^@\s]+>", fields.get("Maintainer", "")) is not None,
          f"control Maintainer: {fields.get('Maintainer')!r}")
    description = fields.get("Description", "").split("\n")
    check(len(description) > 2 and "Kelto-Text" in description[0],
          f"control Description: summary and long text expected, got {description!r}")
    check(os.path.basename(deb) == f"{PACKAGE}_{version}_{arch}.deb", f"file name {deb}")
    return fields


def check_depends(fields, root):
    """Depends comes from the binaries (dpkg-shlibdeps): every library package,
    each with a lower version bound."""
    depends = {}
    for item in fields.get("Depends", "").split(","):
        match = re.fullmatch(r"\s*([a-z0-9][a-z0-9+.-]*)(?: \(>= [^)]+\))?\s*", item)
        if check(match is not None and "(>=" in item, f"Depends item {item!r}"):
            depends[match.group(1)] = item.strip()
    for program in PROGRAMS:
        for package in sorted(needed_packages(os.path.join(root, program))):
            check(package in depends, f"{program} needs {package}, Depends: {fields.get('Depends')}")
    for qt in ["libqt6core6", "libqt6gui6", "libqt6widgets6"]:
        check(qt in depends, f"Depends lacks {qt}")


def check_files(deb, root, source_dir):
    with subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE) as dpkg:
        with tarfile.open(fileobj=dpkg.stdout, mode="r|") as tar:
            members = list(tar)
    files = {}
    for member in members:
        name = member.name.removeprefix("./").rstrip("/")
        check(member.uid == 0 and member.gid == 0 and member.uname == "root"
              and member.gname == "root", f"{name}: owner {member.uname}/{member.gname}")
        if member.isdir():
            check(member.mode == 0o755, f"{name}/: mode {member.mode:o}")
        elif check(member.isfile(), f"{name}: neither file nor folder"):
            files[name] = member.mode
    check(set(files) == set(EXPECTED_FILES),
          f"files: extra {sorted(set(files) - set(EXPECTED_FILES))}, "
          f"missing {sorted(set(EXPECTED_FILES) - set(files))}")
    for name, (mode, source) in EXPECTED_FILES.items():
        if name not in files:
            continue
        check(files[name] == mode, f"{name}: mode {files[name]:o}, expected {mode:o}")
        if source:
            with open(os.path.join(root, name), "rb") as packaged, \
                    open(os.path.join(source_dir, source), "rb") as original:
                check(packaged.read() == original.read(), f"{name} differs from {source}")
    for program in PROGRAMS:
        sections = run("readelf", "-S", "-W", os.path.join(root, program))
        check(".symtab" not in sections and ".debug_" not in sections, f"{program} is not stripped")


def check_desktop_integration(root):
    """The desktop entry and the AppStream metadata name what the package installs."""
    desktop = os.path.join(root, "usr/share/applications/de.kelto.textkonverter.desktop")
    metainfo = os.path.join(root, "usr/share/metainfo/de.kelto.textkonverter.metainfo.xml")
    if not (os.path.exists(desktop) and os.path.exists(metainfo)):
        return
    with open(desktop, encoding="utf-8") as f:
        entry = dict(re.findall(r"^(Exec|Icon)=(.*)$", f.read(), re.M))
    program = entry.get("Exec", "").split(" ")[0]
    check(os.path.exists(os.path.join(root, "usr/bin", program)),
          f"desktop entry: Exec={entry.get('Exec')!r} is not in /usr/bin")
    icons = os.path.join(root, "usr/share/icons/hicolor")
    found = [f for _, _, files in os.walk(icons) for f in files
             if os.path.splitext(f)[0] == entry.get("Icon")]
    check(bool(found), f"desktop entry: no icon {entry.get('Icon')!r} in the hicolor theme")
    for size in ICON_SIZES:
        path = os.path.join(icons, f"{size}x{size}/apps/{entry.get('Icon')}.png")
        if check(os.path.exists(path), f"no {size}x{size} icon"):
            width, height, alphas = png_alphas(path)
            check((width, height) == (size, size), f"{path}: {width}x{height}")
            if size in DRAWN_ICON_SIZES:
                check(alphas <= {0, 255}, f"{size}x{size} icon: not drawn on whole pixels "
                      f"(alpha values {sorted(alphas)[:8]}...), a scaled picture?")
            else:
                check(255 in alphas and 0 in alphas, f"{size}x{size} icon: no picture on a clear ground")
    svg = os.path.join(icons, f"scalable/apps/{entry.get('Icon')}.svg")
    if check(os.path.exists(svg), "no scalable icon"):
        import xml.etree.ElementTree as ET
        root_element = ET.parse(svg).getroot()
        check(root_element.tag == "{http://www.w3.org/2000/svg}svg" and
              root_element.get("viewBox") == "0 0 256 256", f"{svg}: not an SVG of 256 units")
    with open(metainfo, encoding="utf-8") as f:
        binaries = re.findall(r"<binary>([^<]+)</binary>", f.read())
    check(bool(binaries) and all(os.path.exists(os.path.join(root, "usr/bin", b)) for b in binaries),
          f"AppStream metadata: binaries {binaries} not all in /usr/bin")


def png_alphas(path):
    """Width, height and the set of alpha values of an 8-bit RGBA PNG without
    filters, as make_theme_icons.py writes them."""
    import struct
    import zlib
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", f"{path}: not a PNG")
    width, height, depth, kind = struct.unpack(">IIBB", data[16:26])
    check((depth, kind) == (8, 6), f"{path}: not 8-bit RGBA")
    position, idat = 8, b""
    while position < len(data):
        length, chunk = struct.unpack(">I4s", data[position:position + 8])
        if chunk == b"IDAT":
            idat += data[position + 8:position + 8 + length]
        position += 12 + length
    raw = zlib.decompress(idat)
    stride = 1 + 4 * width
    alphas = set()
    for y in range(height):
        row = raw[y * stride:(y + 1) * stride]
        check(row[0] == 0, f"{path}: a PNG filter this check does not read")
        alphas.update(row[4::4])
    return width, height, alphas


def appstream(deb):
    """A distribution's catalogue takes the program: appstreamcli compose on the
    installed tree finds the metadata, the desktop entry and an icon of at
    least 64 pixels, and reports no error."""
    with tempfile.TemporaryDirectory() as scratch:
        root = unpack(deb, scratch)
        out = os.path.join(scratch, "catalogue")
        result = subprocess.run(["appstreamcli", "compose", "--no-color", "--origin=kelto",
                                 f"--result-root={out}", root],
                                capture_output=True, text=True, env=dict(os.environ, HOME=scratch))
        report = result.stdout + result.stderr
        check(result.returncode == 0 and "E:" not in report and "Run failed" not in report,
              f"appstreamcli compose: status {result.returncode}\n{report}")
        catalogue = [os.path.join(d, f) for d, _, files in os.walk(out) for f in files]
        check(any(f.endswith(".xml.gz") for f in catalogue), f"no catalogue written: {catalogue}")
        for size in (64, 128):
            check(any(f"/{size}x{size}/" in f and f.endswith(".png") for f in catalogue),
                  f"the catalogue has no {size}x{size} icon: {catalogue}")


def gunzip_checked(path):
    """The content of a file compressed as Debian wants: gzip -9, no name, no time stamp."""
    with open(path, "rb") as f:
        header = f.read(10)
    check(header[:3] == b"\x1f\x8b\x08", f"{path}: not gzip")
    check(header[3] & 0x08 == 0, f"{path}: gzip header holds a file name")
    check(header[4:8] == b"\0\0\0\0", f"{path}: gzip header holds a time stamp")
    check(header[8] == 2, f"{path}: not compressed with -9")
    with gzip.open(path, "rt", encoding="utf-8") as f:
        return f.read()


def check_documents(root, version):
    for program, pages in MAN_PAGES.items():
        for page in pages.values():
            path = os.path.join(root, page)
            if not os.path.exists(path):
                continue
            text = gunzip_checked(path)
            name = os.path.basename(program)
            th = re.escape(name.upper().replace("-", "\\-"))
            check(re.search(rf"^\.TH {th} 1 ", text, re.M) is not None, f"{page}: no .TH line for {name}")
            rendered = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", path],
                                      capture_output=True, text=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
            check(rendered.returncode == 0 and rendered.stderr == "",
                  f"{page}: man reports {rendered.returncode}: {rendered.stderr}")
    path = os.path.join(root, MAN_PAGES.get("usr/bin/kelto-textkonverter", {}).get("de", "-"))
    if os.path.exists(path):
        page = subprocess.run(["man", "-l", path], capture_output=True, text=True,
                              env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")).stdout
        for words in ["BEZEICHNUNG", "Text zu Kelto-Text konvertieren",
                      "Kelto-Text zu Text konvertieren", f"Kelto Textkonverter {version}"]:
            check(words in page, f"the window program's manual page lacks {words!r}")

    changelog = os.path.join(root, DOC, "changelog.gz")
    if os.path.exists(changelog):
        gunzip_checked(changelog)
        with tempfile.NamedTemporaryFile("w") as plain:
            with gzip.open(changelog, "rt", encoding="utf-8") as f:
                plain.write(f.read())
            plain.flush()
            parsed = subprocess.run(["dpkg-parsechangelog", "-l", plain.name],
                                    capture_output=True, text=True)
        check(parsed.returncode == 0 and parsed.stderr == "",
              f"changelog: dpkg-parsechangelog: {parsed.stderr}")
        entry = dict(re.findall(r"^(Source|Version): (.*)$", parsed.stdout, re.M))
        check(entry.get("Source") == PACKAGE and entry.get("Version") == version,
              f"changelog: latest entry {entry}, expected {PACKAGE} {version}")

    copyright_path = os.path.join(root, DOC, "copyright")
    if os.path.exists(copyright_path):
        check_copyright(copyright_path)


def check_copyright(path):
    """Machine-readable form: a header, a Files paragraph for everything, and
    the text of every license named."""
    with open(path, encoding="utf-8") as f:
        paragraphs = [p for p in re.split(r"\n\s*\n", f.read()) if p.strip()]
    parsed = []
    for paragraph in paragraphs:
        fields, key = {}, None
        for line in paragraph.splitlines():
            if line.startswith((" ", "\t")):
                check(key is not None, f"copyright: continuation line without a field: {line!r}")
                if key:
                    fields[key] += "\n" + line.strip()
            else:
                key, colon, value = line.partition(":")
                check(colon == ":", f"copyright: not a field: {line!r}")
                fields[key] = value.strip()
        parsed.append(fields)
    header, files = parsed[0], parsed[1:]
    check(header.get("Format") == "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
          f"copyright: Format {header.get('Format')!r}")
    check(bool(header.get("Upstream-Name")), "copyright: no Upstream-Name")
    check(any(p.get("Files") == "*" for p in files), "copyright: no paragraph for Files: *")
    texts = {p["License"].split("\n")[0] for p in parsed if "Files" not in p and "License" in p}
    for p in files:
        if "Files" not in p:
            continue
        check(bool(p.get("Copyright")), f"copyright: Files {p['Files']} without Copyright")
        name, _, text = p.get("License", "").partition("\n")
        check(bool(name) and (text.strip() or name in texts),
              f"copyright: Files {p['Files']}: license {name!r} without its text")


def contents(deb, version, source_dir, *pages):
    for name in pages:
        MAN_PAGES[f"usr/bin/{name}"] = {language: f"{folder}/{name}.1.gz"
                                        for language, folder in MAN_LANGUAGES.items()}
        for page in MAN_PAGES[f"usr/bin/{name}"].values():
            EXPECTED_FILES[page] = (0o644, None)
    with tempfile.TemporaryDirectory() as scratch:
        root = unpack(deb, scratch)
        fields = check_control(deb, version)
        check_files(deb, root, source_dir)
        check_depends(fields, root)
        check_desktop_integration(root)
        check_documents(root, version)


def hardening_flags():
    """What dpkg-buildflags gives a package with every hardening feature, less
    the optimisation and debug flags."""
    env = dict(os.environ, DEB_BUILD_MAINT_OPTIONS="hardening=+all")
    flags = []
    for kind in ("CPPFLAGS", "CXXFLAGS", "LDFLAGS"):
        flags += [f for f in run("dpkg-buildflags", "--get", kind, env=env).split()
                  if not re.match(r"-g|-O|-f(file|debug)-prefix-map=", f)]
    return flags


def hardening(deb, compile_commands, source_dir):
    import json
    flags = hardening_flags()
    check("-D_FORTIFY_SOURCE=2" in flags and "-Wl,-z,now" in flags, f"dpkg-buildflags: {flags}")
    compile_flags = [f for f in flags if not f.startswith("-Wl,")]
    with open(compile_commands, encoding="utf-8") as f:
        commands = json.load(f)
    own = [c for c in commands if c["file"].startswith(os.path.join(source_dir, ""))
           and "/tests/" not in c["file"]]
    check(len(own) > 10, f"{compile_commands}: only {len(own)} of the project's sources")
    for command in own:
        arguments = command.get("arguments") or command["command"].split()
        missing = [f for f in compile_flags if f not in arguments]
        check(not missing, f"{command['file']} compiled without {missing}")
    with tempfile.TemporaryDirectory() as scratch:
        root = unpack(deb, scratch)
        for program in PROGRAMS:
            path = os.path.join(root, program)
            check(re.search(r"^\s*GNU_RELRO\s", run("readelf", "-lW", path), re.M) is not None,
                  f"{program}: no RELRO")
            check(re.search(r"\(FLAGS_1\)\s+Flags:.*\bNOW\b", run("readelf", "-dW", path)) is not None,
                  f"{program}: not bound at start (bind-now), so RELRO is partial")
            check(re.search(r"\bPIE\b", run("readelf", "-dW", path)) is not None,
                  f"{program}: not a position-independent executable")
            check("__stack_chk_fail" in run("nm", "-D", path), f"{program}: no stack protector")
    tags = subprocess.run(["lintian", "--display-info", "--pedantic", deb], capture_output=True, text=True)
    hints = [line for line in tags.stdout.splitlines() if " hardening-" in line]
    check(not hints, f"lintian: {hints}")


# The escapes of German letters in a page's source.
GERMAN_ESCAPES = {r"\(:a": "ä", r"\(:o": "ö", r"\(:u": "ü", r"\(:A": "Ä", r"\(:O": "Ö",
                  r"\(:U": "Ü", r"\(ss": "ß"}


def requests(source):
    """A page's structure: its requests in order, without comments and .nh."""
    return [line.split()[0] for line in source.splitlines()
            if line.startswith((".", "'")) and not re.match(r"""[.']\\"|\.nh\b""", line)]


def german_words(source):
    for escape, letter in GERMAN_ESCAPES.items():
        source = source.replace(escape, letter)
    return sorted({w for w in re.findall(r"[A-Za-zÄÖÜäöüß]+", source) if re.search("[ÄÖÜäöüß]", w)})


def man(scratch, locales, language, *args, manpath=None):
    """man as a user runs it, in a pinned environment: no pager, no settings
    of this machine's user, the locale from our own compiled copy."""
    env = {"PATH": os.environ["PATH"], "HOME": scratch, "LANG": language, "LOCPATH": locales,
           "MANWIDTH": "80", "MANPATH": manpath or os.path.join(scratch, "nothing")}
    return subprocess.run(["man", "--warnings", *args], capture_output=True, text=True, env=env)


def manuals(deb, *names):
    with tempfile.TemporaryDirectory() as scratch:
        root = unpack(deb, scratch)
        locales = os.path.join(scratch, "locales")
        os.mkdir(locales)
        # Any Debian machine has the locale's sources (package locales), not
        # necessarily the compiled German locale.
        subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8",
                        os.path.join(locales, "de_DE.UTF-8")], check=True, capture_output=True)
        manpath = os.path.join(root, "usr/share/man")
        for name in names:
            other = [n for n in ("kelto", "kelto-textkonverter") if n != name][0]
            paths = {language: os.path.join(root, folder, f"{name}.1.gz")
                     for language, folder in MAN_LANGUAGES.items()}
            if not all(check(os.path.exists(p), f"{p} is missing") for p in paths.values()):
                continue
            sources = {}
            for language, path in paths.items():
                with gzip.open(path, "rt", encoding="utf-8") as f:
                    sources[language] = f.read()
            check(sources["de"].startswith("'\\\" -*- coding: UTF-8 -*-\n"),
                  f"{name}: the German page does not declare its encoding on its first line")
            check(requests(sources["de"]) == requests(sources["en"]),
                  f"{name}: the English page is not built as the German one:\n"
                  f"{requests(sources['de'])}\n{requests(sources['en'])}")
            check(set(re.findall(r"\\-\\-[a-z]+", sources["de"])) ==
                  set(re.findall(r"\\-\\-[a-z]+", sources["en"])),
                  f"{name}: the two pages name different options")
            words = german_words(sources["de"])
            check("zurück" in words, f"{name}: the German page has no German words: {words}")
            for language in ("de_DE.UTF-8", "C.UTF-8"):
                for page, text in [("de", man(scratch, locales, language, "-l", paths["de"])),
                                   ("en", man(scratch, locales, language, "-l", paths["en"]))]:
                    check(text.returncode == 0 and text.stderr == "",
                          f"{name} ({page}) under {language}: man -l reports {text.returncode}: {text.stderr}")
                    sections = SECTIONS[page]
                    check(all(f"\n{s}\n" in text.stdout for s in sections),
                          f"{name} ({page}) under {language}: sections {sections} not all shown")
                    check(f"{other}(1)" in text.stdout,
                          f"{name} ({page}) under {language}: does not name {other}(1)")
                    if page == "de":
                        missing = [w for w in words if w not in text.stdout]
                        check(not missing, f"{name} under {language}: man -l shows {missing} otherwise")
            # man-db's own choice: the German page for a German user, the
            # English one for everyone else.
            for language, page in [("de_DE.UTF-8", "de"), ("C.UTF-8", "en")]:
                found = man(scratch, locales, language, "-w", name, manpath=manpath)
                check(found.stdout.strip() == paths[page],
                      f"man -w {name} under {language}: {found.stdout.strip()!r}, expected {paths[page]}")
                text = man(scratch, locales, language, name, manpath=manpath)
                check(text.returncode == 0 and text.stderr == "",
                      f"man {name} under {language} reports {text.returncode}: {text.stderr}")
                check(f"\n{SECTIONS[page][0]}\n" in text.stdout,
                      f"man {name} under {language} does not show the {page} page")
                if page == "de":
                    missing = [w for w in words if w not in text.stdout]
                    check(not missing, f"man {name} under {language} shows {missing} otherwise")


# (arguments, standard input or None for the sample file, expected output, exit status)
SAMPLE = "Grüße aus Zeile 1, Nr. #1\nZeile 2\n\nEnde\n".encode()
KELTO_CASES = [
    ([], None, b"Gr\xc3\xbc\xc3\x9fe aus Zeile 1, Nr. \\#1#Zeile 2##Ende#\n", 0),
    ([], SAMPLE, b"Gr\xc3\xbc\xc3\x9fe aus Zeile 1, Nr. \\#1#Zeile 2##Ende#\n", 0),
    (["-d"], b"Gr\xc3\xbc\xc3\x9fe aus Zeile 1, Nr. \\#1#Zeile 2##Ende#", SAMPLE, 0),
    (["--exact"], b"a\r\nb#\nc", b"a#b\\#\nc", 0),
    (["--decode", "--exact"], b"a#b\\#\nc", b"a\r\nb#\nc", 0),
    ([], b"schon \\# darin", b"", 1),
    ([], b"x\\\ny", b"", 1),
    (["--gibt-es-nicht"], b"", b"", 2),
]


def kelto(deb, version):
    with tempfile.TemporaryDirectory() as scratch:
        program = os.path.join(unpack(deb, scratch), "usr/bin/kelto")
        sample = os.path.join(scratch, "beispiel.txt")
        with open(sample, "wb") as f:
            f.write(SAMPLE)
        for arguments, stdin, expected, status in KELTO_CASES:
            command = [program] + arguments + ([sample] if stdin is None else [])
            result = subprocess.run(command, input=stdin, capture_output=True, timeout=30)
            check(result.returncode == status and result.stdout == expected,
                  f"{command} with {stdin!r}: status {result.returncode}, output {result.stdout!r}, "
                  f"expected {status} and {expected!r}; stderr {result.stderr!r}")
            if status != 0:
                check(result.stderr.startswith(b"kelto: "), f"{command}: message {result.stderr!r}")
        result = subprocess.run([program, "--version"], capture_output=True, text=True, timeout=30)
        check(result.returncode == 0 and version in result.stdout,
              f"kelto --version: {result.stdout!r}, expected {version}")


def window(deb, probe, dfm):
    with open(dfm, encoding="utf-8") as f:
        form = f.read()
    title = re.search(r"^  Caption = '([^']*)'", form, re.M).group(1)
    buttons = re.findall(r"^    Caption = '([^']*)'", form, re.M)
    with tempfile.TemporaryDirectory() as scratch:
        program = os.path.join(unpack(deb, scratch), "usr/bin/kelto-textkonverter")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LD_PRELOAD=probe,
                   KELTO_PROBE_DIR=scratch)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        try:
            result = subprocess.run([program], env=env, capture_output=True, text=True, timeout=60)
        except subprocess.TimeoutExpired:
            check(False, "the window program did not end after its window was closed")
            return
        check(result.returncode == 0,
              f"the window program ended with {result.returncode}; stderr: {result.stderr}")
        report_path = os.path.join(scratch, "window.txt")
        if not check(os.path.exists(report_path), f"no window was shown; stderr: {result.stderr}"):
            return
        with open(report_path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        report = dict(line.split("=", 1) for line in lines if not line.startswith("button="))
        shown_buttons = [line.split("=", 1)[1] for line in lines if line.startswith("button=")]
        check(report.get("title") == title, f"window title {report.get('title')!r}, expected {title!r}")
        check(report.get("class") != "QMessageBox", f"an error box came up: {report}")
        check(report.get("visible") == "1" and report.get("exposed") == "1", f"window not shown: {report}")
        check(report.get("text_areas") == "1", f"text areas: {report.get('text_areas')}")
        check(sorted(shown_buttons) == sorted(buttons), f"buttons {shown_buttons}, expected {buttons}")
        width, height = (int(n) for n in report.get("size", "0x0").split("x"))
        check(width >= 600 and height >= 400, f"window size {width}x{height}")
        shot = os.path.join(scratch, "window.png")
        with open(shot, "rb") as f:
            png = f.read(24)
        check(png[:8] == b"\x89PNG\r\n\x1a\n" and int.from_bytes(png[16:20], "big") == width
              and int.from_bytes(png[20:24], "big") == height, "screenshot missing or of another size")
        keep = os.environ.get("KELTO_KEEP_SCREENSHOT")
        if keep:
            with open(shot, "rb") as src, open(keep, "wb") as dst:
                dst.write(src.read())


def main():
    command, args = sys.argv[1], sys.argv[2:]
    commands = {"contents": contents, "kelto": kelto, "window": window, "manuals": manuals,
                "hardening": hardening, "appstream": appstream}
    commands[command](*args)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
