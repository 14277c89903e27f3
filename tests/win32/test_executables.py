"""What the Windows programs carry: each its own version record and manifest,
read back from the .exe with windres; and they and the Port.dll builds
import system DLLs only (the C++ runtime is linked in), and from those only
what Windows XP SP3 exports (tests/win32/xp-sp3-exports.txt), with headers
that name XP (5.1) as the Windows they need."""

import os
import re
import subprocess
import unittest
from pathlib import Path

from harness.build_version import assert_build_version

BIN = Path(os.environ["VORLAN_BIN"])
PORT_DLLS = [Path(path) for path in os.environ["VORLAN_PORT_DLLS"].split(os.pathsep)]
WINDRES = os.environ["VORLAN_WINDRES"]
OBJDUMP = os.environ["VORLAN_OBJDUMP"]
SYSTEM_DLLS = {"advapi32.dll", "kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "msvcrt.dll", "ws2_32.dll",
               "ole32.dll", "oleacc.dll", "oleaut32.dll"}


XP_EXPORTS = Path(__file__).with_name("xp-sp3-exports.txt")


def oldest_windows_exports():
    lines = (line.split() for line in XP_EXPORTS.read_text().splitlines())
    return {(fields[0], fields[1]) for fields in lines if fields and not fields[0].startswith("#")}


def objdump(binary):
    return subprocess.run([OBJDUMP, "-p", str(binary)], check=True, capture_output=True, text=True).stdout


def imports(dump):
    """(dll, function) for each function imported by name; (dll, None) for
    one imported by ordinal."""
    found = []
    dll = None
    for line in dump.splitlines():
        if match := re.match(r"\s*DLL Name: (\S+)", line):
            dll = match[1].lower()
        elif dll and (match := re.fullmatch(r"\t[0-9a-f]+\t +(\d+)(?:  (\S+))?", line)):
            found.append((dll, match[2]))
        elif not line.strip():
            dll = None
    return found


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
                # With the commit of any build but the release's own, for a
                # lab to tell two builds apart.
                assert_build_version(self, values["ProductVersion"])
                self.assertEqual(values["InternalName"], program)
                self.assertEqual(values["OriginalFilename"], f"{program}.exe")
                self.assertRegex(rc, r"FILEVERSION 1, 0, 0, 0\s")
                self.assertRegex(rc, r"PRODUCTVERSION 1, 0, 0, 0\s")

    def test_every_version_record_names_the_makers_and_the_licence(self):
        for binary in [BIN / "ostrel1.exe", BIN / "ostrel2.exe"] + PORT_DLLS:
            with self.subTest(str(binary)):
                values = dict(re.findall(r'VALUE "(\w+)", "([^"]*)"', resources(binary)))
                self.assertEqual(values["CompanyName"], "the Vorlan developers")
                self.assertEqual(values["LegalCopyright"], "Copyright (c) 2026 the Vorlan developers. MIT licence.")

    def test_port_libraries_carry_a_version_record_of_their_own(self):
        for dll in PORT_DLLS:
            with self.subTest(str(dll)):
                rc = resources(dll)
                values = dict(re.findall(r'VALUE "(\w+)", "([^"]*)"', rc))
                self.assertEqual((values["ProductName"], values["FileVersion"], values["OriginalFilename"]),
                                 ("Vorlan", "1.00", "Port.dll"))
                self.assertTrue(values["FileDescription"].startswith("Vorlan Port library: "))
                self.assertRegex(rc, r"FILEVERSION 1, 0, 0, 0\s")

    def test_manifest_asks_for_common_controls_6_and_per_monitor_dpi(self):
        rc = resources(BIN / "ostrel1.exe").replace('""', '"')
        self.assertIn("RT_MANIFEST", rc)
        self.assertRegex(rc, r'name="Microsoft\.Windows\.Common-Controls" version="6\.0\.0\.0"')
        self.assertIn("PerMonitorV2", rc)

    def test_manifest_names_every_windows_from_vista_and_runs_as_the_user(self):
        rc = resources(BIN / "ostrel1.exe").replace('""', '"')
        supported = set(re.findall(r'supportedOS Id="\{([0-9a-f-]+)\}"', rc))
        self.assertEqual(supported, {"e2011457-1546-43c5-a5fe-008deee3d3f0", "35138b9a-5d96-4fbd-8e2d-a2440225f93a",
                                     "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38", "1f676c76-80e1-4239-95bb-83d0f6d0da78",
                                     "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"})
        self.assertRegex(rc, r'requestedExecutionLevel level="asInvoker" uiAccess="false"')

    def assert_imports_only_what_windows_xp_sp3_exports(self, binaries):
        exports = oldest_windows_exports()
        for binary in binaries:
            with self.subTest(str(binary)):
                imported = imports(objdump(binary))
                self.assertTrue(imported)
                missing = sorted(f"{dll} {name or 'by ordinal'}" for dll, name in imported
                                 if (dll, name) not in exports)
                self.assertEqual(missing, [], f"not exported by Windows XP SP3 ({XP_EXPORTS.name})")

    def test_programs_and_port_libraries_import_only_what_windows_xp_sp3_exports(self):
        self.assert_imports_only_what_windows_xp_sp3_exports([BIN / "ostrel1.exe", BIN / "ostrel2.exe"] + PORT_DLLS)

    def test_headers_name_windows_xp_as_the_windows_needed(self):
        for binary in [BIN / "ostrel1.exe", BIN / "ostrel2.exe"] + PORT_DLLS:
            with self.subTest(str(binary)):
                fields = dict(re.findall(r"^(\w+)\t+(\S+)$", objdump(binary), re.M))
                self.assertEqual([fields[f"{kind}{part}Version"] for kind in ("Major", "Minor")
                                  for part in ("OSystem", "Subsystem")], ["5", "5", "1", "1"])

    def test_pe_flags_and_no_time_stamp(self):
        for binary in [BIN / "ostrel1.exe", BIN / "ostrel2.exe"] + PORT_DLLS:
            with self.subTest(str(binary)):
                dump = objdump(binary)
                flags = set(re.findall(r"^\t{5}(\w+)$", dump.split("DllCharacteristics")[1].split("SizeOfStackReserve")[0],
                                       re.M))
                wanted = {"DYNAMIC_BASE", "NX_COMPAT", "NO_SEH"}
                if binary.suffix == ".exe":
                    wanted.add("TERMINAL_SERVICE_AWARE")
                self.assertEqual(flags, wanted)
                self.assertRegex(dump, r"Time/Date\s+Thu Jan  1 00:00:00 1970")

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
