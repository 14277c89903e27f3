"""The Windows packages as a user gets them, under wine in a prefix of their
own on a private Xvfb display: the zip unpacked and ostrel1.exe started from
it on the loopback plug as its README says; the installer run silently, what
it puts where, the installed ostrel1.exe started on the loopback plug, and
the silent uninstall taking all of it away again; the same for one user
(/CURRENTUSER); and a silent install or uninstall while ostrel1.exe runs
failing with nothing changed."""

import contextlib
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

from harness.xsession import XSession, wait_for

PACKAGES = Path(os.environ["VORLAN_PACKAGES"])
WINE_RUN = os.environ["VORLAN_WINE_RUN"]
PREFIX = Path(os.environ["VORLAN_WINEPREFIX"])
ZIP = PACKAGES / "Vorlan-1.00-win32.zip"
INSTALLER = PACKAGES / "Vorlan-1.00-setup.exe"
HOLD_FILE = os.environ["VORLAN_HOLD_FILE"]

ZIP_FILES = {"ostrel1.exe", "ostrel2.exe", "Port.dll", "README.txt", "loopback/Port.dll"}
# $PROGRAMFILES32 is "Program Files (x86)" on 64-bit Windows; a 32-bit prefix has only "Program Files".
INSTALL_DIR = PREFIX / "drive_c/Program Files/Vorlan"
INSTALLED = ZIP_FILES | {"uninstall.exe"}
START_MENU = PREFIX / "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
SHORTCUTS = {"Vorlan (COM1).lnk": "ostrel1.exe", "Vorlan (COM2).lnk": "ostrel2.exe"}
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vorlan"
USER_UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vorlan"
REGISTERED = {
    "DisplayName": "Vorlan",
    "DisplayVersion": "1.00",
    "Publisher": "the Vorlan developers",
    "UninstallString": r'"C:\Program Files\Vorlan\uninstall.exe" /AllUsers',
    "QuietUninstallString": r'"C:\Program Files\Vorlan\uninstall.exe" /AllUsers /S',
    "DisplayIcon": r"C:\Program Files\Vorlan\ostrel1.exe,0",
}


def files_under(folder):
    return {str(path.relative_to(folder)) for path in folder.rglob("*") if path.is_file()}


class Win32PackagesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="vorlan-win32-packages-"))
        # The shortcuts' menu entries that wine makes for the host go here,
        # not into the user's own menus.
        cls.host_env = {"XDG_DATA_HOME": str(cls.folder / "data"), "XDG_CONFIG_HOME": str(cls.folder / "config")}
        cls.end_wine_session()
        cls.x = XSession(window_manager=False).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.end_wine_session()
        cls.x.__exit__(None, None, None)
        shutil.rmtree(cls.folder, ignore_errors=True)

    @staticmethod
    def end_wine_session():
        """Ends the prefix's wineserver, and with it a desktop on an earlier display."""
        for option in ("-k", "-w"):
            subprocess.run(["wineserver", option], env=dict(os.environ, WINEPREFIX=str(PREFIX)),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)

    def wine(self, *args, check=True):
        return self.x.run([WINE_RUN, f"--prefix={PREFIX}", *map(str, args)], env=dict(self.x.env, **self.host_env),
                          check=check)

    def start_on_loopback(self, exe):
        """Starts a program whose Port.dll is the loopback plug, and waits for
        its window and its first calls."""
        with self.running_on_loopback(exe):
            pass

    @contextlib.contextmanager
    def running_on_loopback(self, exe):
        """A program whose Port.dll is the loopback plug, running from its
        first calls on until the block ends."""
        log = self.folder / f"{exe.parent.name}-calls.log"
        log.unlink(missing_ok=True)
        program = self.x.popen([WINE_RUN, f"--prefix={PREFIX}", str(exe)], env=dict(self.host_env, PORT_LOG=str(log)),
                               cwd=exe.parent, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.x.wait_window("Vorlan", timeout=60)
            wait_for(lambda: log.exists() and "DTR 1" in log.read_text(), 10, "the loopback plug's calls")
            self.assertEqual(log.read_text().splitlines()[:2], ["OPENCOM COM1,1200,N,8,1 = 1", "DTR 1"])
            yield
        finally:
            program.kill()
            program.wait()

    def test_zip(self):
        unpacked = self.folder / "zip"
        with zipfile.ZipFile(ZIP) as archive:
            archive.extractall(unpacked)
        top = unpacked / "Vorlan-1.00-win32"
        self.assertEqual(files_under(top), ZIP_FILES)
        self.assertNotEqual((top / "Port.dll").read_bytes(), (top / "loopback/Port.dll").read_bytes())

        readme = (top / "README.txt").read_bytes()
        self.assertEqual(readme.count(b"\n"), readme.count(b"\r\n"), "README.txt has lines not ended by CRLF")
        for text in (b"ostrel1.exe", b"COM1", b"COM2", b"PORT_COM1=COM7", b"Device Manager", b"grayed",
                     b"PORT_TRACE", b"loopback"):
            self.assertIn(text, readme)

        # As the README has it: ostrel1.exe copied into the loopback folder.
        shutil.copy(top / "ostrel1.exe", top / "loopback")
        self.start_on_loopback(top / "loopback/ostrel1.exe")

    def test_installer_installs_runs_and_uninstalls_silently(self):
        self.remove_an_earlier_install()
        self.wine(INSTALLER, "/S")

        self.assertEqual(files_under(INSTALL_DIR), INSTALLED)
        with zipfile.ZipFile(ZIP) as archive:
            for name in ZIP_FILES:
                self.assertEqual((INSTALL_DIR / name).read_bytes(), archive.read(f"Vorlan-1.00-win32/{name}"), name)
        for shortcut, target in SHORTCUTS.items():
            link = (START_MENU / shortcut).read_bytes()
            self.assertTrue(target.encode() in link or target.encode("utf-16-le") in link, shortcut)
        self.assertEqual({name: self.registered().get(name) for name in REGISTERED}, REGISTERED)
        size = sum((INSTALL_DIR / name).stat().st_size for name in INSTALLED)
        self.assertAlmostEqual(int(self.registered()["EstimatedSize"], 16), size / 1024, delta=len(INSTALLED))

        # The loopback plug copied over the serial Port.dll: the installed program loads what lies beside it.
        shutil.copy(INSTALL_DIR / "loopback/Port.dll", INSTALL_DIR / "Port.dll")
        self.start_on_loopback(INSTALL_DIR / "ostrel1.exe")

        # As Add/Remove Programs runs it. The uninstaller goes on from a copy
        # of itself in the temporary folder, after the command has returned.
        self.wine(INSTALL_DIR / "uninstall.exe", "/S")
        wait_for(lambda: not INSTALL_DIR.exists(), 30, "the uninstaller to remove the installed folder")
        self.assertEqual({shortcut for shortcut in SHORTCUTS if (START_MENU / shortcut).exists()}, set())
        self.assertEqual(self.registered(), {})

    def test_a_running_program_fails_a_silent_install_and_uninstall_and_changes_nothing(self):
        self.remove_an_earlier_install()
        self.wine(INSTALLER, "/S")
        shutil.copy(INSTALL_DIR / "loopback/Port.dll", INSTALL_DIR / "Port.dll")
        before = {name: (INSTALL_DIR / name).read_bytes() for name in INSTALLED}
        registered = self.registered()
        unchanged = lambda: self.assertEqual(  # noqa: E731
            ({name: (INSTALL_DIR / name).read_bytes() for name in files_under(INSTALL_DIR)}, self.registered()),
            (before, registered))
        uninstaller = INSTALL_DIR / "uninstall.exe"
        with self.running_on_loopback(INSTALL_DIR / "ostrel1.exe"):
            self.assertEqual(self.wine(INSTALLER, "/S", check=False).returncode, 2)
            unchanged()
            # The uninstaller goes on from a copy of itself, whose status
            # the command does not wait for, unless it runs in place (_?=,
            # unquoted, so the folder by its short name).
            self.wine(uninstaller, "/S")
            time.sleep(3)
            unchanged()
            self.assertEqual(self.wine(uninstaller, "/S", r"_?=C:\PROGRA~1\Vorlan", check=False).returncode, 2)
            unchanged()
        self.wine(INSTALL_DIR / "uninstall.exe", "/S")
        wait_for(lambda: not INSTALL_DIR.exists(), 30, "the uninstaller to remove the installed folder")

    def test_a_file_that_cannot_be_replaced_fails_a_silent_install(self):
        self.remove_an_earlier_install()
        self.wine(INSTALLER, "/S")
        holder = self.x.popen([WINE_RUN, f"--prefix={PREFIX}", HOLD_FILE, r"C:\Program Files\Vorlan\README.txt"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            self.assertEqual(holder.stdout.readline().strip(), "held")
            self.assertNotEqual(self.wine(INSTALLER, "/S", check=False).returncode, 0)
        finally:
            holder.stdin.close()
            holder.wait(10)
        self.wine(INSTALL_DIR / "uninstall.exe", "/S")
        wait_for(lambda: not INSTALL_DIR.exists(), 30, "the uninstaller to remove the installed folder")

    def test_installs_for_the_current_user_alone(self):
        self.remove_an_earlier_install()
        user_programs = next(PREFIX.glob("drive_c/users/*/AppData/Local")) / "Programs/Vorlan"
        shutil.rmtree(user_programs, ignore_errors=True)
        self.wine(INSTALLER, "/S", "/CURRENTUSER")
        self.assertEqual(files_under(user_programs), INSTALLED)
        self.assertFalse(INSTALL_DIR.exists())
        self.assertEqual(self.registered(), {})
        user_registered = self.registered(USER_UNINSTALL_KEY)
        self.assertTrue(user_registered["QuietUninstallString"].endswith(r'\uninstall.exe" /CurrentUser /S'))
        self.wine(user_programs / "uninstall.exe", "/S", "/CURRENTUSER")
        wait_for(lambda: not user_programs.exists(), 30, "the uninstaller to remove the user's folder")
        self.assertEqual(self.registered(USER_UNINSTALL_KEY), {})

    def registered(self, key=UNINSTALL_KEY):
        """The values under the uninstall key, {} when there is no key."""
        result = self.wine("reg", "query", key, check=False)
        if result.returncode != 0:
            return {}
        values = {}
        for line in result.stdout.splitlines():
            parts = line.strip().split("    ", 2)
            if len(parts) == 3:
                values[parts[0]] = parts[2]
        return values

    def remove_an_earlier_install(self):
        """What a run that failed half-way left behind."""
        shutil.rmtree(INSTALL_DIR, ignore_errors=True)
        for shortcut in SHORTCUTS:
            (START_MENU / shortcut).unlink(missing_ok=True)
        self.wine("reg", "delete", UNINSTALL_KEY, "/f", check=False)
        self.assertEqual(self.registered(), {})


if __name__ == "__main__":
    unittest.main(verbosity=2)
