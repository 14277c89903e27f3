"""What the Windows programs carry: each its own version record and manifest,
read back from the .exe with windres; and they and the Port.dll builds
import system DLLs only (the C++ runtime is linked in)."""

import os
import re
import subprocess
import unittest
from pathlib import Path

BIN = Path(os.environ["VORLAN_BIN"])
PORT_DLLS = [Path(path) for path in os.environ["VORLAN_PORT_DLLS"].split(os.pathsep)]
WINDRES = os.environ["VORLAN_WINDRES"]
OBJDUMP = os.environ["VORLAN_OBJDUMP"]
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "msvcrt.dll", "ws2_32.dll",
               "ole32.dll", "oleacc.dll", "oleaut32.dll"}


def resources(exe):
    return subprocess.run([WINDRES, "-i", str(exe), "-O", "rc"], check=True, capture_output=True,
                          text=True).stdout


class ExecutableTest(unittest.TestCase):
    def test_version_record_names_the_product_and_the_program(self):
        for program in ("ostrel1", "ostrel2"):
            with self.subTest(program):
                rc = resources(BIN / f"{program}.exe")
                values = dict(re.findall(r'VALUE "(\w+)", "([^"]*)"', rc))
                self.assertEqual(values["ProductName"], "Vorlan")
                self.assertEqual(values["FileVersion"], "1.00")
                self.assertEqual(values["ProductVersion"], "1.00")
                self.assertEqual(values["InternalName"], program)
                self.assertEqual(values["OriginalFilename"], f"{program}.exe")
                self.assertRegex(rc, r"FILEVERSION 1, 0, 0, 0\s")
                self.assertRegex(rc, r"PRODUCTVERSION 1, 0, 0, 0\s")

    def test_manifest_asks_for_common_controls_6_and_per_monitor_dpi(self):
        rc = resources(BIN / "ostrel1.exe").replace('""', '"')
        self.assertIn("RT_MANIFEST", rc)
        self.assertRegex(rc, r'name="Microsoft\.Windows\.Common-Controls" version="6\.0\.0\.0"')
        self.assertIn("PerMonitorV2", rc)

    def test_programs_and_port_libraries_import_system_dlls_only(self):
        for binary in [BIN / "ostrel1.exe", BIN / "ostrel2.exe"] + PORT_DLLS:
            with self.subTest(str(binary)):
                dump = subprocess.run([OBJDUMP, "-p", str(binary)], check=True,
                                      capture_output=True, text=True).stdout
                imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}
                self.assertTrue(imported)
                self.assertLessEqual(imported, SYSTEM_DLLS)


if __name__ == "__main__":
    unittest.main(verbosity=2)
