"""Writes the Windows zip so that the same files give the same bytes: the
entries in the order given, each with the same time (SOURCE_DATE_EPOCH's,
given as seconds), no extra fields (no access or change times, no owner)
and fixed modes: rwxr-xr-x for the programs and libraries, rw-r--r-- for
the rest, whatever the umask or the files' own modes were, which would
otherwise make the same files give other bytes.

    make_zip.py ZIP FOLDER SECONDS ENTRY...

ENTRY is a path relative to FOLDER, "/"-separated, stored as it is."""

import sys
import time
import zipfile
from pathlib import Path, PurePosixPath

EXECUTABLE_SUFFIXES = {".exe", ".dll"}


def mode(entry):
    return 0o755 if PurePosixPath(entry).suffix.lower() in EXECUTABLE_SUFFIXES else 0o644


def main():
    zip_path, folder, seconds, *entries = sys.argv[1:]
    date_time = time.gmtime(int(seconds))[:6]
    with zipfile.ZipFile(zip_path, "w") as archive:
        for entry in entries:
            source = Path(folder) / entry
            info = zipfile.ZipInfo(entry, date_time)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = (mode(entry) | 0o100000) << 16
            archive.writestr(info, source.read_bytes(), compresslevel=9)


if __name__ == "__main__":
    main()
