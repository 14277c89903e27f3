"""A DLL planted beside the programs under a system DLL's name, as anyone
who can write to a Downloads folder could: ostrel1.exe and either Port.dll
load none of them, from start to a screen reader's first question, and the
accessibility functions (from OLEACC.dll, which is no KnownDLL) still
answer."""

import os
import re
import shutil
import subprocess
import time
import unittest
from pathlib import Path

from harness.launchers import TITLE, LauncherTestCase

LIBRARIES = {"loopback": Path(os.environ["VORLAN_LOOPBACK"]), "serial": Path(os.environ["VORLAN_SERIAL"])}
PLANTED = Path(os.environ["VORLAN_PLANTED"])
ASK_ACCESSIBLE = Path(os.environ["VORLAN_ASK_ACCESSIBLE"])
OBJDUMP = os.environ["VORLAN_OBJDUMP"]
# Loaded at run time from the system folder, so in no import table.
LOADED_AT_RUN_TIME = {"oleacc.dll"}
# Windows loads a KnownDLL from the system folder whatever lies beside a
# program: these are in the KnownDLLs list of Windows 7 and later, and on XP
# each is imported by one in its list, which makes it known too. Wine has no
# KnownDLLs, so a planted one of these would be loaded there for nothing.
KNOWN_DLLS = {"advapi32.dll", "kernel32.dll", "user32.dll", "gdi32.dll", "ole32.dll", "oleaut32.dll", "msvcrt.dll", "ws2_32.dll"}
# Side by side: the manifest names version 6, which Windows loads from its
# assembly store (WinSxS) whatever lies beside the program.
FROM_ASSEMBLY_STORE = {"comctl32.dll"}


def imported_dlls(binary):
    dump = subprocess.run([OBJDUMP, "-p", str(binary)], check=True, capture_output=True, text=True).stdout
    return {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}


class PlantedDllTest(LauncherTestCase):
    launcher_name = "wine"

    def test_no_dll_beside_the_program_is_loaded_for_a_system_one(self):
        for name, library in LIBRARIES.items():
            with self.subTest(name):
                folder = self.folder / f"downloads-{name}"
                folder.mkdir()
                exe = shutil.copy(self.launcher.bin / "ostrel1.exe", folder)
                shutil.copy(library / "Port.dll", folder)
                imported = imported_dlls(exe) | imported_dlls(library / "Port.dll")
                self.assertLessEqual(imported, KNOWN_DLLS | FROM_ASSEMBLY_STORE)
                planted = imported | LOADED_AT_RUN_TIME
                for dll in planted:
                    shutil.copy(PLANTED, folder / dll)
                log = self.folder / f"planted-{name}.log"
                # Wine prefers its own DLLs to one beside the program: "native
                # first" for each name that Windows would search for.
                overrides = ",".join(sorted(planted - KNOWN_DLLS)).replace(".dll", "") + "=n,b"

                run = self.start(self.launcher.wine.command(Path(exe)),
                                 env={"PORT_LOG": str(self.log), "VORLAN_PLANTED_LOG": str(log),
                                      "WINEDLLOVERRIDES": overrides}, cwd=folder)
                window = self.launcher.wait_windows(self.x, run)[0]
                time.sleep(1.5)  # a tick or more: the Port.dll's calls load what they need
                asked = self.x.popen(self.launcher.wine.command(ASK_ACCESSIBLE, TITLE), stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
                output, errors = asked.communicate(timeout=30)
                self.assertEqual(asked.returncode, 0, errors)
                self.assertRegex(output, r"answered [1-9]")
                self.launcher.close(self.x, window)
                self.assertEqual(self.finish(run)[0], 0)
                self.assertFalse(log.exists() and log.read_text(), f"planted {sorted(planted)}, loaded:\n"
                                 + (log.read_text() if log.exists() else ""))
                self.log.unlink(missing_ok=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
