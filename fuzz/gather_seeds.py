#!/usr/bin/env python3
"""Gathers the seed corpus of every fuzz target from the project's own test
fixtures: the fixture files of a parser's tests, and the string literals of
its test sources (the replies, answers and files those tests feed it).
Binary formats whose fixtures the tests make in code (7z archives, export
files, data files, message frames and the like; seeds.cpp lists them) are
written by the qvfuzz_seeds program with the same writers.

usage: gather_seeds.py SOURCE_DIR CORPUS_DIR [QVFUZZ_SEEDS_PROGRAM]
"""
import hashlib
import pathlib
import re
import shutil
import subprocess
import sys

# target: (test sources whose literals are seeds, a byte every seed must
# hold, fixture folders copied whole)
TARGETS = {
    "fuzz_syncmetadata": (["tests/sync/engine/quivet_syncmetadata_test.cpp"], b"{", []),
    "fuzz_wirerecords": (["tests/sync/engine/quivet_remotenotes_test.cpp",
                          "tests/sync/engine/quivet_remotecategories_test.cpp",
                          "tests/sync/engine/quivet_attachmentsync_test.cpp",
                          "tests/sync/quivet_basesync_test.cpp",
                          "tests/sync/httptext_test.cpp",
                          "tests/sync/engine/quivet_syncmetadata_test.cpp"], b"{", []),
    "fuzz_enex": (["tests/exchange/evernote_test.cpp", "tests/exchange/import_test.cpp"], b"<",
                  ["tests/exchange/data"]),
    "fuzz_import_text": (["tests/exchange/import_test.cpp"], b"", []),
    "fuzz_import_quivetv1": ([], b"", []),
    "fuzz_mailclipper": ([], b"", []),
    "fuzz_httpreply": ([], b"", []),
    "fuzz_httpsession": ([], b"", []),
    "fuzz_exportfile": ([], b"", []),
    "fuzz_htmltotext": (["tests/exchange/export_test.cpp"], b"<", []),
    "fuzz_mailexchange": (["tests/exchange/mailexchangefile_test.cpp"], b"<", []),
    "fuzz_updatemanifest": (["tests/desktop/updatemanifest_test.cpp",
                             "tests/desktop/versionupdate_test.cpp"], b"<", []),
    "fuzz_archive": ([], b"", []),
    "fuzz_notepad": (["tests/notepad/textfile_test.cpp"], b"", ["tests/notepad/data"]),
    "fuzz_ipcframe": ([], b"", []),
    "fuzz_notecipher": ([], b"", []),
    "fuzz_datafile": ([], b"", []),
    "fuzz_dbcodec": ([], b"", ["tests/base/db/data"]),
    "fuzz_loginanswer": (["tests/session/tqvuserlogin_test.cpp",
                          "tests/session/loginflow_test.cpp"], b"{", []),
    "fuzz_searchrequest": (["tests/finder/tfindersearchdb_test.cpp"], b";", []),
    "fuzz_indexbody": ([], b"", []),
    "fuzz_jsonanswers": (["tests/base/account/tquivetuser_test.cpp",
                          "tests/session/splash_feedback_test.cpp",
                          "tests/notepad/loginwindow_test.cpp",
                          "tests/sync/engine/quivet_remotenotes_test.cpp",
                          "tests/sync/engine/quivet_attachmentsync_test.cpp"], b"{", []),
    "fuzz_splashname": (["tests/session/splash_feedback_test.cpp"], b"", []),
    "fuzz_noteservice": (["tests/noteservice/connection_test.cpp"], b"HTTP/1.1", []),
}

# Bytes a target reads before its input proper, put in front of each of its
# gathered seeds so that the seed reaches the parser as the test has it.
# fuzz_jsonanswers: the reply's status (0 chooses 200).
PREFIXES = {"fuzz_jsonanswers": b"\0"}

RAW = re.compile(rb'R"([^(\s]{0,16})\((.*?)\)\1"', re.S)
PLAIN = re.compile(rb'(?<![A-Za-z0-9_\'])"((?:[^"\\\n]|\\.)*)"')
ESCAPES = {b"n": b"\n", b"r": b"\r", b"t": b"\t", b"0": b"\0", b'"': b'"', b"\\": b"\\",
           b"'": b"'", b"?": b"?"}


def unescape(text):
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i:i + 1] != b"\\":
            out += text[i:i + 1]
            i += 1
            continue
        kind = text[i + 1:i + 2]
        if kind == b"x":
            digits = re.match(rb"[0-9A-Fa-f]{1,2}", text[i + 2:])
            out.append(int(digits.group(0), 16) if digits else 0)
            i += 2 + (len(digits.group(0)) if digits else 0)
        elif kind == b"u":
            out += chr(int(text[i + 2:i + 6], 16)).encode("utf-8", "surrogatepass")
            i += 6
        else:
            out += ESCAPES.get(kind, kind)
            i += 2
    return bytes(out)


def literals(source):
    """The string literals of a C++ source, raw ones first."""
    found = [m.group(2) for m in RAW.finditer(source)]
    rest = RAW.sub(b"", source)
    found += [unescape(m.group(1)) for m in PLAIN.finditer(rest)]
    return found


def write_seed(folder, data):
    name = hashlib.sha1(data).hexdigest()[:16]
    (folder / name).write_bytes(data)


def gather(source_dir, corpus_dir):
    for target, (sources, marker, fixture_dirs) in TARGETS.items():
        folder = corpus_dir / target
        folder.mkdir(parents=True, exist_ok=True)
        prefix = PREFIXES.get(target, b"")
        for source in sources:
            path = source_dir / source
            if not path.exists():
                continue
            found = [text for text in literals(path.read_bytes()) if marker in text]
            for text in found:
                write_seed(folder, prefix + text)
            # All of a file's literals in order: the fragments a fixture
            # builder joins into a whole document.
            if found:
                write_seed(folder, prefix + b"".join(found))
        for fixture_dir in fixture_dirs:
            for path in sorted((source_dir / fixture_dir).iterdir()):
                if path.is_file():
                    shutil.copyfile(path, folder / path.name)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    source_dir, corpus_dir = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    gather(source_dir, corpus_dir)
    if len(sys.argv) == 4:
        subprocess.run([sys.argv[3], str(corpus_dir)], check=True)


if __name__ == "__main__":
    main()
