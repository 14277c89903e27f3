"""The Windows zip's bytes do not depend on who makes it: make_zip.py run
under different umasks, on files staged under those umasks and with modes
of their own, gives the same bytes each time, and the modes inside are the
fixed ones."""

import os
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

MAKE_ZIP = Path(__file__).resolve().parents[2] / "packaging" / "win32" / "make_zip.py"

# The entry, its bytes, the mode it is staged with (None: what the umask
# gives), and the mode the zip must record.
ENTRIES = (
    ("Vorlan-9.99-win32/ostrel1.exe", b"MZ one", None, 0o755),
    ("Vorlan-9.99-win32/Port.dll", b"MZ two", 0o700, 0o755),
    ("Vorlan-9.99-win32/README.txt", b"read me\r\n", 0o777, 0o644),
    ("Vorlan-9.99-win32/loopback/Port.dll", b"MZ three", 0o600, 0o755),
)


def make_zip(folder, umask):
    """Stages the entries under `umask` and zips them under it too."""
    old = os.umask(umask)
    try:
        for entry, data, mode, _ in ENTRIES:
            path = folder / "stage" / entry
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
            if mode is not None:
                path.chmod(mode)
        zip_path = folder / "out.zip"
        subprocess.run([sys.executable, str(MAKE_ZIP), str(zip_path), str(folder / "stage"), "1767225600"]
                       + [entry for entry, *_ in ENTRIES], check=True)
        return zip_path
    finally:
        os.umask(old)


class ZipTest(unittest.TestCase):
    def test_the_same_files_give_the_same_bytes_and_modes_under_any_umask(self):
        made = {}
        for umask in (0o022, 0o077, 0o002, 0o000):
            with self.subTest(umask=oct(umask)), tempfile.TemporaryDirectory() as folder:
                zip_path = make_zip(Path(folder), umask)
                made[umask] = zip_path.read_bytes()
                with zipfile.ZipFile(zip_path) as archive:
                    self.assertEqual(archive.namelist(), [entry for entry, *_ in ENTRIES])
                    for (entry, data, _, mode), info in zip(ENTRIES, archive.infolist()):
                        self.assertEqual(oct(info.external_attr >> 16), oct(0o100000 | mode), entry)
                        self.assertEqual(archive.read(info), data, entry)
        for umask, data in made.items():
            with self.subTest(umask=oct(umask)):
                self.assertEqual(data, made[0o022])


if __name__ == "__main__":
    unittest.main()
