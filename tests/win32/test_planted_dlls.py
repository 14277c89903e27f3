"""A DLL planted beside the programs under a system DLL's name, as anyone
who can write to a Downloads folder could: ostrel1.exe and either Port.dll
load none of them, from start to a screen reader's first question, and the
accessibility functions (from OLEACC.dll, which is no KnownDLL) still
answer. A Port.dll planted in the system folder is not loaded either, and a
Port.dll that cannot be loaded is named by its full path, with why."""

import os
import re
import shutil
import subprocess
import time
import unittest
from pathlib import Path

from harness.case import apart_from_conditions
from harness.design import Design
from harness.launchers import TITLE, LauncherTestCase
from harness.wine import Wine

LIBRARIES = {"loopback": Path(os.environ["VORLAN_LOOPBACK"]), "serial": Path(os.environ["VORLAN_SERIAL"])}
PLANTED = Path(os.environ["VORLAN_PLANTED"])
TICK = Design().tick
# A Port.dll that imports from a DLL that is nowhere.
NEEDING_A_MISSING_DLL = Path(os.environ["VORLAN_PLANTED_NEEDING"])
ASK_ACCESSIBLE = Path(os.environ["VORLAN_ASK_ACCESSIBLE"])
OBJDUMP = os.environ["VORLAN_OBJDUMP"]
# Loaded at run time from the system folder, so in no import table: the
# accessibility functions and UI Automation's notifications (at the first
# tick's change of an input). uxtheme.dll, loaded the same way for a grayed
# box, is not planted: wine's own DLLs load it by its bare name as the
# process starts, before any code of the program runs (a planted one beside
# "ostrel1.exe --version" is loaded), and a planted one, which lacks
# uxtheme's functions, stalls the program there: no tick in 6 s.
LOADED_AT_RUN_TIME = {"oleacc.dll", "uiautomationcore.dll"}
# Windows loads a KnownDLL from the system folder whatever lies beside a
# program: these are in the KnownDLLs list of Windows 7 and later, and on XP
# each is imported by one in its list, which makes it known too. Wine has no
# KnownDLLs, so a planted one of these would be loaded there for nothing.
KNOWN_DLLS = {"advapi32.dll", "kernel32.dll", "user32.dll", "gdi32.dll", "ole32.dll", "oleaut32.dll", "msvcrt.dll", "ws2_32.dll"}
# Side by side: the manifest names version 6, which Windows loads from its
# assembly store (WinSxS) whatever lies beside the program.
FROM_ASSEMBLY_STORE = {"comctl32.dll"}


def windows_path(path):
    """As wine names a path of this machine: its drive Z: is the root."""
    return "Z:" + str(path).replace("/", "\\")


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
                time.sleep(1.5 * TICK)  # a tick or more: the Port.dll's calls load what they need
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

    def the_one_message(self, wine, exe, env=None):
        """Runs `exe` under `wine` until its error box, answers it, and gives
        the one line that the program wrote of it."""
        run = self.start(wine.command(exe), env=env, cwd=exe.parent)
        self.launcher.wait_windows(self.x, run)
        self.launcher.answer_message(self.x)
        status, stderr = self.finish(run)
        self.assertEqual(status, 1, stderr)
        stderr = apart_from_conditions(stderr)
        self.assertEqual(len(stderr), 1, stderr)
        return stderr[0]

    def test_a_port_dll_in_the_system_folder_is_not_loaded(self):
        # In a prefix of its own: no other test may find a Port.dll there.
        self.launcher.wine.end_session()
        wine = Wine(self.launcher.wine.wine_run, str(self.folder / "prefix"))
        self.addCleanup(wine.end_session)
        made = self.x.run([wine.wine_run, f"--prefix={wine.prefix}"], check=False)
        self.assertEqual(made.returncode, 0, made.stderr)
        shutil.copy(PLANTED, self.folder / "prefix/drive_c/windows/system32/Port.dll")
        folder = self.folder / "downloads"
        folder.mkdir()
        exe = Path(shutil.copy(self.launcher.bin / "ostrel1.exe", folder))
        log = self.folder / "planted.log"

        message = self.the_one_message(wine, exe, {"VORLAN_PLANTED_LOG": str(log)})
        self.assertFalse(log.exists() and log.read_text(), "the system folder's Port.dll was loaded")
        self.assertEqual(message, "Cannot load the Port library (Port.dll): not found beside the program: there is "
                                  f"no {windows_path(folder / 'Port.dll')} (error 126)")

    def test_a_port_dll_that_cannot_be_loaded_is_named_with_why(self):
        # What the program says after the file's full path.
        cases = (
            ("a library it needs is missing", NEEDING_A_MISSING_DLL,
             " is there, but a library it needs is missing (error 126)"),
            ("an empty file", None, ", or a library it needs, is not a 32-bit Windows DLL (error 193)"),
        )
        for name, library, after_path in cases:
            with self.subTest(name):
                folder = self.folder / name.replace(" ", "-")
                folder.mkdir()
                exe = Path(shutil.copy(self.launcher.bin / "ostrel1.exe", folder))
                port = folder / "Port.dll"
                if library is None:
                    port.write_bytes(b"")
                else:
                    shutil.copy(library, port)
                self.assertEqual(self.the_one_message(self.launcher.wine, exe),
                                 f"Cannot load the Port library (Port.dll): {windows_path(port)}{after_path}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
