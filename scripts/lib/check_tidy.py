#!/usr/bin/env python3
"""Runs clang-tidy over the program's own sources (src/) as a build folder
compiles them; every finding is an error (.clang-tidy). A source whose
preprocessed text, compile command, check list and clang-tidy are all as they
were when it last came out clean is not checked again: the clean results are
remembered in ~/.cache/brovanta/clang-tidy (or under $XDG_CACHE_HOME).

    check_tidy.py BUILD_FOLDER
"""
import concurrent.futures
import hashlib
import json
import os
import pathlib
import shlex
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]


def cache_folder():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache")
    folder = pathlib.Path(base) / "brovanta" / "clang-tidy"
    folder.mkdir(parents=True, exist_ok=True)
    return folder


def preprocessed(entry):
    """The source as the compiler sees it: what a finding can depend on."""
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    command, skip = [], False
    for argument in arguments:
        if skip:
            skip = False
            continue
        if argument == "-o":
            skip = True
            continue
        if argument == "-c":
            continue
        command.append(argument)
    result = subprocess.run(command + ["-E", "-o", "-"], cwd=entry["directory"], capture_output=True)
    return result.stdout if result.returncode == 0 else None


def check(entry, build, stamp, cache):
    source = entry["file"]
    text = preprocessed(entry)
    key = None
    if text is not None:
        # The clone's and the build's folders left out: another clone of the
        # same sources finds the same key.
        def portable(data):
            return data.replace(build.encode(), b"@BUILD@").replace(str(ROOT).encode(), b"@ROOT@")

        key = hashlib.sha256(stamp + portable(entry["command"].encode()) + portable(text)).hexdigest()
        if (cache / key).exists():
            return source, True, "", True
    result = subprocess.run(["clang-tidy", "--quiet", "-p", build, source], capture_output=True, text=True)
    output = result.stdout.strip()
    clean = result.returncode == 0 and "warning:" not in output and "error:" not in output
    if clean and key:
        (cache / key).touch()
    return source, clean, output, False


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_tidy.py BUILD_FOLDER")
    build = str(pathlib.Path(sys.argv[1]).resolve())
    entries = [
        e for e in json.load(open(os.path.join(build, "compile_commands.json")))
        if pathlib.Path(e["file"]).resolve().is_relative_to(ROOT / "src") and "_autogen" not in e["file"]
    ]
    if not entries:
        sys.exit("check-tidy: no sources of src/ in " + build + "/compile_commands.json")
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True).stdout
    stamp = version + (ROOT / ".clang-tidy").read_bytes()
    cache = cache_folder()
    failed, remembered = [], 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for source, clean, output, cached in pool.map(lambda e: check(e, build, stamp, cache), entries):
            remembered += cached
            if not clean:
                failed.append(source)
                print(output, file=sys.stderr)
    print(f"check-tidy: {len(entries)} sources, {remembered} unchanged since they were clean, "
          f"{len(failed)} with findings")
    if failed:
        sys.exit("check-tidy: clang-tidy found the above in " + " ".join(os.path.relpath(f, ROOT) for f in failed))


if __name__ == "__main__":
    main()
