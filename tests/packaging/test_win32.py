"""The Windows packages as a user gets them, under wine in a prefix of their
own on a private Xvfb display: the zip unpacked and ostrel1.exe started from
it on the loopback plug as its README says; the installer run silently, what
it puts where, the installed ostrel1.exe started on the loopback plug, and
the silent uninstall taking all of it away again; the same for one user
(/CURRENTUSER); a silent install or uninstall while ostrel1.exe runs, or
while a file of the install is held open as an older program without the
mutex holds it, failing with nothing changed and the program named; each
registered uninstall command's status; and the folders above a /D= folder."""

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
RUN_COMMAND_LINE = os.environ["VORLAN_RUN_COMMAND_LINE"]

ZIP_FILES = {"ostrel1.exe", "ostrel2.exe", "Port.dll", "README.txt", "loopback/Port.dll", "vorlan-check-port.exe"}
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
    "UninstallString": r'"C:\Program Files\Vorlan\uninstall.exe" /AllUsers _?=C:\Program Files\Vorlan',
    "QuietUninstallString": r'"C:\Program Files\Vorlan\uninstall.exe" /AllUsers /S _?=C:\Program Files\Vorlan',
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

        # The checker, as the README has it, on the loopback plug.
        self.assertIn(b"vorlan-check-port.exe C:\\", readme)
        checked = self.wine(top / "vorlan-check-port.exe", "Z:" + str(top / "loopback/Port.dll").replace("/", "\\"))
        self.assertRegex(checked.stdout.splitlines()[-1], r"^verdict: .* keeps the Port contract$")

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

        # As a deployment tool runs it: done when the command returns.
        self.assertEqual(self.run_registered("QuietUninstallString").returncode, 0)
        self.assert_uninstalled(INSTALL_DIR)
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

    def test_a_file_held_open_fails_an_upgrade_before_anything_is_replaced(self):
        # As an older program that holds no mutex holds its files: each
        # held file alone, so that the check of every file is shown.
        for held, named in (("ostrel2.exe", "ostrel2.exe is running from C:\\Program Files\\Vorlan"),
                            ("loopback\\Port.dll", "C:\\Program Files\\Vorlan\\loopback\\Port.dll is in use"),
                            ("README.txt", "C:\\Program Files\\Vorlan\\README.txt is in use")):
            with self.subTest(held):
                self.remove_an_earlier_install()
                self.wine(INSTALLER, "/S")
                # Marked as an older install's files, so that a replaced one shows.
                for name in INSTALLED:
                    with open(INSTALL_DIR / name, "ab") as file:
                        file.write(b"older")
                self.wine("reg", "add", UNINSTALL_KEY, "/v", "DisplayVersion", "/d", "0.99", "/f")
                before = self.install_state()
                with self.holding(rf"C:\Program Files\Vorlan\{held}"):
                    result = self.wine(INSTALLER, "/S", check=False)
                    self.assertEqual(result.returncode, 2)
                    self.assertIn(named, result.stdout + result.stderr)
                    self.assertEqual(self.install_state(), before)
                # Let go, the same command upgrades.
                self.assertEqual(self.wine(INSTALLER, "/S", check=False).returncode, 0)
                self.assertEqual(self.registered()["DisplayVersion"], "1.00")
                with zipfile.ZipFile(ZIP) as archive:
                    self.assertEqual((INSTALL_DIR / "ostrel2.exe").read_bytes(),
                                     archive.read("Vorlan-1.00-win32/ostrel2.exe"))

    def test_each_registered_uninstall_command_says_whether_it_uninstalled(self):
        # Interactive, the uninstaller's question and pages are answered by
        # /S given ahead of the folder, as a tool that knows NSIS does.
        commands = {
            "QuietUninstallString": lambda registered: registered["QuietUninstallString"],
            "UninstallString": lambda registered: registered["UninstallString"].replace(" _?=", " /S _?="),
            "in place by its short name": lambda registered: rf'"{self.registered_exe(registered)}" /S _?=C:\PROGRA~1\Vorlan',
        }
        for form, command in commands.items():
            with self.subTest(form):
                self.remove_an_earlier_install()
                self.wine(INSTALLER, "/S")
                shutil.copy(INSTALL_DIR / "loopback/Port.dll", INSTALL_DIR / "Port.dll")
                registered = self.registered()
                before = self.install_state()
                with self.running_on_loopback(INSTALL_DIR / "ostrel1.exe"):
                    result = self.run_command_line(command(registered))
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn("ostrel1.exe is running", result.stdout + result.stderr)
                    time.sleep(1)
                    self.assertEqual(self.install_state(), before)
                self.assertEqual(self.run_command_line(command(registered)).returncode, 0)
                self.assert_uninstalled(INSTALL_DIR)

    def test_the_uninstall_removes_the_folders_above_that_the_install_created(self):
        top = PREFIX / "drive_c/Lab tools"
        for had, left in ((set(), set()), ({"Lab tools"}, {"Lab tools"}), ({"Lab tools", "Lab tools/Vorlan 1"},
                                                                           {"Lab tools", "Lab tools/Vorlan 1"})):
            with self.subTest(had=sorted(had)):
                self.remove_an_earlier_install()
                shutil.rmtree(top, ignore_errors=True)
                for folder in sorted(had):
                    (PREFIX / "drive_c" / folder).mkdir()
                # Unquoted, as /D= must be: through CreateProcess, not wine's own quoting.
                self.assertEqual(self.run_command_line(self.windows_path(INSTALLER) + r" /S /D=C:\Lab tools\Vorlan 1\Vorlan").returncode, 0)
                self.assertEqual(files_under(top / "Vorlan 1/Vorlan"), INSTALLED)
                # Reinstalled into the same folder, which is there now.
                # Unquoted, as /D= must be: through CreateProcess, not wine's own quoting.
                self.assertEqual(self.run_command_line(self.windows_path(INSTALLER) + r" /S /D=C:\Lab tools\Vorlan 1\Vorlan").returncode, 0)
                self.assertEqual(self.run_registered("QuietUninstallString").returncode, 0)
                self.assert_uninstalled(top / "Vorlan 1/Vorlan")
                self.assertEqual({str(path.relative_to(PREFIX / "drive_c")) for path in [top, *top.rglob("*")]
                                  if path.exists()}, left)
        shutil.rmtree(top, ignore_errors=True)

    def test_installs_for_the_current_user_alone(self):
        self.remove_an_earlier_install()
        user_programs = next(PREFIX.glob("drive_c/users/*/AppData/Local")) / "Programs/Vorlan"
        shutil.rmtree(user_programs, ignore_errors=True)
        self.wine(INSTALLER, "/S", "/CURRENTUSER")
        self.assertEqual(files_under(user_programs), INSTALLED)
        self.assertFalse(INSTALL_DIR.exists())
        self.assertEqual(self.registered(), {})
        user_registered = self.registered(USER_UNINSTALL_KEY)
        self.assertTrue(user_registered["QuietUninstallString"].endswith(r'\uninstall.exe" /CurrentUser /S _?=' +
                                                                         user_registered["InstallLocation"]))
        self.assertEqual(self.run_registered("QuietUninstallString", USER_UNINSTALL_KEY).returncode, 0)
        self.assert_uninstalled(user_programs, USER_UNINSTALL_KEY)

    @contextlib.contextmanager
    def holding(self, path):
        """A file held open with no sharing until the block ends."""
        holder = self.x.popen([WINE_RUN, f"--prefix={PREFIX}", HOLD_FILE, path],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            self.assertEqual(holder.stdout.readline().strip(), "held")
            yield
        finally:
            holder.stdin.close()
            holder.wait(10)
            holder.stdout.close()
            holder.stderr.close()

    def assert_uninstalled(self, folder, key=UNINSTALL_KEY):
        """Done when the command has returned; run in place, the uninstaller
        and its folder go once it has ended."""
        self.assertEqual(files_under(folder) - {"uninstall.exe"} if folder.exists() else set(), set())
        self.assertEqual(self.registered(key), {})
        wait_for(lambda: not folder.exists(), 30, f"the uninstaller to remove {folder}")

    def install_state(self):
        """The installed files' contents, the shortcuts and the uninstall key."""
        files = {name: (INSTALL_DIR / name).read_bytes() for name in files_under(INSTALL_DIR)}
        return files, {shortcut for shortcut in SHORTCUTS if (START_MENU / shortcut).exists()}, self.registered()

    def run_command_line(self, command_line):
        """A command line run as Windows runs a registered one, unsplit."""
        return self.x.run([WINE_RUN, f"--prefix={PREFIX}", RUN_COMMAND_LINE], input=command_line + "\n",
                          env=dict(self.x.env, **self.host_env), check=False)

    def run_registered(self, name, key=UNINSTALL_KEY):
        return self.run_command_line(self.registered(key)[name])

    @staticmethod
    def windows_path(path):
        return '"Z:' + str(path).replace("/", "\\") + '"'

    @staticmethod
    def registered_exe(registered):
        return registered["QuietUninstallString"].split('"')[1]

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
