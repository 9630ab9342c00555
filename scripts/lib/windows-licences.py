#!/usr/bin/env python3
"""Writes the licences/ folder of the Windows program's installed folder: the
program's own licence and the notices of every library the folder ships, taken
from the very sources they were built from, never from copies kept here.

  windows-licences.py --deps PREFIX --folder FOLDER --repo ROOT

PREFIX is the tree of Windows libraries made by scripts/windows-deps: its
record of inputs names the Debian source packages and their versions, and the
recipe's patches with their hashes; the source packages themselves are in
windows-deps-src/downloads beside it. Each file of FOLDER that runs (.exe,
.dll) must be known below, so that a library added to the folder cannot ship
without its notice. FOLDER/licences/ is made anew, with README.txt saying
which licence covers which file and where each library's source is to be had.
"""

import argparse
import fnmatch
import hashlib
import json
import re
import subprocess
import sys
import tarfile
from pathlib import Path, PurePosixPath

# The libraries of the folder. "files" are patterns of the folder's paths
# (lower case, "/" between folders). "source" is the Debian source package of
# scripts/windows-deps it was built from; "qt_parts" are the Ids of Qt's
# attribution records (qt_attribution.json) of the third-party code built into
# those files, as the Windows build of Qt 6.4 compiles it.
QT_CORE_PARTS = [
    "zlib", "pcre2", "pcre2-sljit", "doubleconversion", "easing", "tinycbor",
    "blake2", "md4", "md5", "sha1", "sha3_endian", "sha3_keccak", "rfc6234",
    "siphash", "unicode-character-database", "unicode-cldr",
]
QT_GUI_PARTS = [
    "harfbuzz-ng", "freetype", "freetype-zlib", "freetype-bdf", "freetype-pcf",
    "libpng", "grayraster", "smooth-scaling-algorithm", "xserverhelper",
    "aglfn", "icc-sRGB-color-profile", "webgradients",
]
COMPONENTS = [
    {
        "name": "Brovanta Site Monitor",
        "files": ["brovanta.exe", "help/*"],
        "licence": "MIT License",
        "own": True,
    },
    {
        "name": "Qt",
        "source": "qt6-base",
        "files": ["qt6core.dll", "qt6gui.dll", "qt6widgets.dll", "platforms/*.dll",
                  "styles/*.dll", "imageformats/qgif.dll", "imageformats/qico.dll",
                  "imageformats/qjpeg.dll"],
        "licence": "GNU Lesser General Public License v3",
        "qt_parts": {"qt6core.dll": QT_CORE_PARTS, "qt6gui.dll": QT_GUI_PARTS,
                     "imageformats/qjpeg.dll": ["libjpeg"]},
    },
    {
        "name": "Qt Image Formats",
        "source": "qt6-imageformats",
        "files": ["imageformats/qtiff.dll"],
        "licence": "GNU Lesser General Public License v3",
        "qt_parts": {"imageformats/qtiff.dll": ["libtiff"]},
    },
    {
        "name": "libcurl",
        "source": "curl",
        "files": ["libcurl*.dll"],
        "licence": "curl License (MIT style)",
        "licence_file": "COPYING",
        "saved_as": "curl.txt",
    },
    {
        "name": "OpenJPEG",
        "source": "openjpeg2",
        "files": ["libopenjp2*.dll"],
        "licence": "BSD 2-Clause License",
        "licence_file": "LICENSE",
        "saved_as": "OpenJPEG.txt",
    },
    {
        "name": "GCC runtime libraries (libstdc++, libgcc)",
        "package": "gcc-mingw-w64-x86-64-posix-runtime",
        "files": ["libstdc++-6.dll", "libgcc_s_seh-1.dll"],
        "licence": "GNU General Public License v3 with the GCC Runtime Library Exception 3.1",
        "saved_as": "GCC-runtime.txt",
    },
    {
        "name": "MinGW-w64 runtime (winpthreads, and the start-up code in Brovanta.exe)",
        "package": "mingw-w64-x86-64-dev",
        "files": ["libwinpthread-1.dll", "brovanta.exe"],
        "licence": "file by file as the text lists: winpthreads mainly MIT (Expat), the C runtime mainly ZPL 2.1 and public domain",
        "saved_as": "MinGW-w64.txt",
    },
    {
        "name": "stb_image (compiled into Brovanta.exe)",
        "files": ["brovanta.exe"],
        "licence": "MIT License or public domain, at your choice",
        "saved_as": "stb.txt",
        "stb": True,
    },
]

# Texts both Qt packages carry, written once.
LGPL = "LGPL-3.0.txt"
GPL = "GPL-3.0.txt"


def fail(message):
    sys.exit(f"windows-licences: {message}")


def crlf(data):
    """Windows line ends, so that every text editor shows the lines."""
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def write_text(path, text):
    path.write_bytes(crlf(text.encode("utf-8") if isinstance(text, str) else text))


def read_inputs(prefix):
    """The Debian source versions and the recipe's files (hash by name)."""
    inputs = prefix / "brovanta-windows-deps.inputs"
    if not inputs.is_file():
        fail(f"{inputs} is missing: {prefix} is not a finished scripts/windows-deps tree")
    versions, recipe = {}, {}
    for line in inputs.read_text().splitlines():
        words = line.split()
        if len(words) == 3 and words[0] == "source":
            versions[words[1]] = words[2]
        elif len(words) == 2 and words[1].startswith("./"):
            recipe[words[1][2:]] = words[0]
    return versions, recipe


class SourcePackage:
    """A Debian source package's upstream tarball, checked against its .dsc."""

    def __init__(self, downloads, name, version):
        self.name, self.version = name, version
        dsc = downloads / f"{name}_{version.split(':')[-1]}.dsc"
        if not dsc.is_file():
            fail(f"{dsc} is missing: the source packages scripts/windows-deps built from are needed")
        text = dsc.read_text()
        section = re.search(r"^Checksums-Sha256:\n((?: .*\n?)+)", text, re.M)
        if not section:
            fail(f"{dsc} lists no SHA-256 checksums")
        origs = [line.split() for line in section.group(1).splitlines()
                 if ".orig.tar." in line and not line.endswith(".asc")]
        if len(origs) != 1:
            fail(f"{dsc} does not name one upstream tarball")
        digest, _, filename = origs[0]
        self.tarball = downloads / filename
        if not self.tarball.is_file():
            fail(f"{self.tarball} is missing")
        if hashlib.sha256(self.tarball.read_bytes()).hexdigest() != digest:
            fail(f"{self.tarball} does not match the checksum in {dsc}")
        self.upstream_version = re.sub(r"\+dfsg.*|\+ds.*", "", version.split(":")[-1].rsplit("-", 1)[0])

    def read(self, wanted):
        """The members of the tarball that `wanted(path inside the top folder)` accepts."""
        found = {}
        with tarfile.open(self.tarball) as tar:
            for member in tar:
                parts = PurePosixPath(member.name).parts
                if member.isfile() and len(parts) > 1:
                    inner = str(PurePosixPath(*parts[1:]))
                    if wanted(inner):
                        found[inner] = tar.extractfile(member).read()
        return found

    def file(self, inner):
        found = self.read(lambda path: path == inner)
        if inner not in found:
            fail(f"{self.tarball.name} holds no {inner}")
        return found[inner]

    def where(self):
        quoted = self.version.replace("+", "%2B")
        return (f"the Debian source package {self.name}, version {self.version}:\n"
                f"    https://snapshot.debian.org/package/{self.name}/{quoted}/\n"
                f"    (on Debian 12: apt-get source {self.name}={self.version})")


def qt_sources(package):
    """Qt's attribution records by Id, each with the folder it lies in, and
    the texts of LICENSES/ (one pass through the tarball)."""
    files = package.read(lambda path: path.endswith("qt_attribution.json") or path.startswith("LICENSES/"))
    records = {}
    for path, data in files.items():
        if not path.endswith("qt_attribution.json"):
            continue
        # Qt's records hold line breaks inside strings, which strict JSON refuses.
        entries = json.loads(data.decode("utf-8"), strict=False)
        for entry in entries if isinstance(entries, list) else [entries]:
            entry["folder"] = str(PurePosixPath(path).parent)
            records[entry["Id"]] = entry
    return records, files


def licence_paths(record):
    """The tarball paths of a record's copyright and licence files, with the names it gives them."""
    names = record.get("LicenseFiles") or ([record["LicenseFile"]] if record.get("LicenseFile") else [])
    if record.get("CopyrightFile"):
        names = [record["CopyrightFile"]] + names
    paths = {}
    for name in names:
        # Paths may lead out of the record's folder ("../../3rdparty/...").
        resolved = []
        for part in (PurePosixPath(record["folder"]) / name).parts:
            if part == "..":
                resolved.pop()
            else:
                resolved.append(part)
        paths[str(PurePosixPath(*resolved))] = name
    return paths


def qt_part_text(package, record, carried_by, texts):
    """One third-party part of Qt: what it is, its copyright and its licence."""
    lines = [f"{record['Name']}" + (f", version {record['Version']}" if record.get("Version") else ""),
             f"Part of Qt from {package.name} {package.version}, built into {', '.join(carried_by)}.",
             f"Licence: {record.get('License', '')}" + (f" ({record['LicenseId']})" if record.get("LicenseId") else "")]
    if record.get("Copyright"):
        lines += ["", record["Copyright"].strip()]
    text = "\n".join(lines) + "\n"
    for path, name in licence_paths(record).items():
        if path not in texts:
            fail(f"{package.tarball.name} holds no {path}, the licence of {record['Id']}")
        text += f"\n----- {name} -----\n\n" + texts[path].decode("utf-8", "replace").rstrip() + "\n"
    return text


def stb_licence(prefix):
    header = prefix / "include" / "stb" / "stb_image.h"
    text = header.read_text(encoding="utf-8", errors="replace")
    start = text.rfind("This software is available under 2 licenses")
    if start < 0:
        fail(f"{header} carries no licence text")
    block = text[start:]
    block = block[: block.rfind("*/")].rstrip() if "*/" in block else block
    version = ""
    pc = prefix / "lib" / "pkgconfig" / "stb.pc"
    if pc.is_file():
        match = re.search(r"^Version: *(.*)$", pc.read_text(), re.M)
        version = match.group(1) if match else ""
    return version, "stb_image.h by Sean Barrett, from Debian's libstb-dev" + (f" {version}" if version else "") + \
        "\nThe picture decoder compiled into Brovanta.exe.\n\n" + block + "\n"


def debian_package(name):
    """The installed package's version, its source packages (with those it
    was built using) and its copyright file."""
    fields = subprocess.run(["dpkg-query", "-W", "-f=${Version}\t${source:Package}\t${source:Version}\t${Built-Using}",
                             name], capture_output=True, text=True)
    if fields.returncode != 0:
        fail(f"the Debian package {name} is not installed")
    version, source, source_version, built_using = fields.stdout.split("\t")
    copyright_file = Path("/usr/share/doc") / name / "copyright"
    if not copyright_file.is_file():
        fail(f"{copyright_file} is missing")
    sources = [f"{source} {source_version}"]
    sources += [re.sub(r" \(= (.*)\)", r" \1", used.strip()) for used in built_using.split(",") if used.strip()]
    return version, sources, copyright_file


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--deps", required=True, type=Path)
    parser.add_argument("--folder", required=True, type=Path)
    parser.add_argument("--repo", required=True, type=Path)
    args = parser.parse_args()
    prefix, folder, repo = args.deps.resolve(), args.folder.resolve(), args.repo.resolve()
    downloads = prefix.parent / "windows-deps-src" / "downloads"
    out = folder / "licences"
    if out.exists():
        fail(f"{out} exists already")

    # Which component covers which file of the folder; a file nobody covers stops here.
    shipped = sorted(str(p.relative_to(folder)).replace("\\", "/") for p in folder.rglob("*") if p.is_file())
    carried = {id(c): [] for c in COMPONENTS}
    uncovered = []
    for path in shipped:
        lower = path.lower()
        owners = [c for c in COMPONENTS if any(fnmatch.fnmatchcase(lower, pattern) for pattern in c["files"])]
        for owner in owners:
            carried[id(owner)].append(path)
        if not owners and lower.endswith((".exe", ".dll")):
            uncovered.append(path)
    if uncovered:
        fail(f"no licence is known for {', '.join(uncovered)}: add it to {Path(__file__).name}")

    versions, recipe = read_inputs(prefix)
    out.mkdir()
    index = []
    packages = {}

    def package(name):
        if name not in packages:
            if name not in versions:
                fail(f"{prefix} names no version of the source package {name}")
            packages[name] = SourcePackage(downloads, name, versions[name])
        return packages[name]

    for component in COMPONENTS:
        files = carried[id(component)]
        if not files:
            continue
        shown = ", ".join(f.replace("/", "\\") for f in files if not f.startswith("help/"))
        if any(f.startswith("help/") for f in files):
            shown += ", help\\"
        entry = [f"{component['name']}", f"  Files: {shown}", f"  Licence: {component['licence']}"]

        if component.get("own"):
            write_text(out / "Brovanta.txt", (repo / "LICENSE").read_bytes())
            entry.append("  Text: Brovanta.txt")
        elif "qt_parts" in component:
            source = package(component["source"])
            records, licences = qt_sources(source)
            if not (out / LGPL).exists():
                for name, text in ((LGPL, "LICENSES/LGPL-3.0-only.txt"), (GPL, "LICENSES/GPL-3.0-only.txt")):
                    if text not in licences:
                        fail(f"{source.tarball.name} holds no {text}")
                    write_text(out / name, licences[text])
            entry.append(f"  Text: {LGPL} (which adds to the GNU GPL v3 in {GPL})")
            entry.append(f"  Version {source.upstream_version}, built from " + source.where())
            entry.append("  These files are dynamic libraries: you may replace them with your own build of Qt.")
            parts = {}
            for dll, ids in component["qt_parts"].items():
                present = [f for f in files if f.lower() == dll]
                for part_id in ids if present else []:
                    if part_id not in records:
                        fail(f"{source.tarball.name} has no attribution record {part_id}")
                    parts.setdefault(part_id, []).append(present[0].replace("/", "\\"))
            wanted = set()
            for part_id in parts:
                wanted.update(licence_paths(records[part_id]))
            texts = source.read(lambda path: path in wanted)
            if parts:
                entry.append("  Third-party code built into them, each with its licence:")
            for part_id, carriers in parts.items():
                name = f"Qt-{part_id}.txt"
                write_text(out / name, qt_part_text(source, records[part_id], carriers, texts))
                entry.append(f"    {records[part_id]['Name']} ({', '.join(carriers)}): {name}")
        elif "source" in component:
            source = package(component["source"])
            write_text(out / component["saved_as"], source.file(component["licence_file"]))
            entry.append(f"  Text: {component['saved_as']}")
            entry.append(f"  Version {source.upstream_version}, built from " + source.where())
        elif "package" in component:
            version, sources, copyright_file = debian_package(component["package"])
            write_text(out / component["saved_as"], copyright_file.read_bytes())
            entry.append(f"  Text: {component['saved_as']} (Debian's copyright file of {component['package']})")
            if "GPL" in component["licence"]:
                if not (out / GPL).exists():
                    fail(f"{GPL} comes with Qt, which the folder lacks")
                entry.append(f"  The GNU GPL v3 itself: {GPL}")
            entry.append(f"  From the Debian package {component['package']} {version}, built from the Debian source "
                         f"package{'s' if len(sources) > 1 else ''} " + " and ".join(sources) + ":")
            for source in sources:
                name, source_version = source.split(" ")
                entry.append(f"    https://snapshot.debian.org/package/{name}/{source_version.replace('+', '%2B')}/")
        elif component.get("stb"):
            version, text = stb_licence(prefix)
            write_text(out / component["saved_as"], text)
            entry.append(f"  Text: {component['saved_as']}")
        index.append("\n".join(entry))

    # The changes the build made to the sources above, as it made them.
    patches = sorted(name for name in recipe if name.endswith((".patch", ".diff")))
    if patches:
        lines = ["Changes made to those sources by this build (Brovanta's scripts/windows-deps), as patches:"]
        for name in patches:
            patch = repo / "cmake" / "windows-deps" / name
            if not patch.is_file() or hashlib.sha256(patch.read_bytes()).hexdigest() != recipe[name]:
                fail(f"the Windows libraries were built with cmake/windows-deps/{name}, which this tree does not hold as it was")
            (out / name).write_bytes(patch.read_bytes())
            lines.append(f"  {name}")
        index.append("\n".join(lines))

    title = "Licences of Brovanta Site Monitor and of the libraries installed with it"
    readme = f"{title}\n{'=' * len(title)}\n\n" + "\n\n".join(index) + "\n"
    write_text(out / "README.txt", readme)


if __name__ == "__main__":
    main()
