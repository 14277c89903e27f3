"""The Debian package as a user gets it: made by CPack from this build,
unpacked into a throw-away root, and checked there: its control fields, the
files it carries and nothing else, lintian, the desktop entry, the AppStream
metadata, the icon, the manual pages, and the packaged ostrel1 running on the
packaged loopback plug under Xvfb with every /dev/ttyS* masked. On a CI
machine, as root, it is also installed with apt-get, run there, and purged."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness.serial_mask import masked, why_not_masked
from harness.xsession import XSession, wait_for

BUILD = Path(os.environ["VORLAN_BUILD"])
PACKAGE = "vorlan_1.00-1_amd64.deb"

# Every file and link the package holds; a link maps to its target.
FILES = {
    "usr/bin/ostrel1": None,
    "usr/bin/ostrel2": None,
    "usr/bin/vorlan-check-port": None,
    "usr/lib/vorlan/libPort.so": None,
    "usr/lib/vorlan/loopback/libPort.so": None,
    "usr/share/applications/vorlan.desktop": None,
    "usr/share/metainfo/org.vorlan.Vorlan.metainfo.xml": None,
    "usr/share/icons/hicolor/scalable/apps/vorlan.svg": None,
    "usr/share/icons/hicolor/16x16/apps/vorlan.png": None,
    "usr/share/icons/hicolor/32x32/apps/vorlan.png": None,
    "usr/share/icons/hicolor/48x48/apps/vorlan.png": None,
    "usr/share/icons/hicolor/256x256/apps/vorlan.png": None,
    "usr/share/man/man1/ostrel1.1.gz": None,
    "usr/share/man/man1/ostrel2.1.gz": "ostrel1.1.gz",
    "usr/share/man/man1/vorlan-check-port.1.gz": None,
    "usr/share/doc/vorlan/copyright": None,
    "usr/share/doc/vorlan/changelog.Debian.gz": None,
}


def png_size(path):
    data = path.read_bytes()[:24]
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="vorlan-deb-")
        folder = Path(cls.folder.name)
        subprocess.run(["cpack", "-G", "DEB", "-B", str(folder / "out")], cwd=BUILD, check=True,
                       capture_output=True)
        cls.deb = folder / "out" / PACKAGE
        cls.root = folder / "root"
        subprocess.run(["dpkg-deb", "-x", str(cls.deb), str(cls.root)], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", str(self.deb), name], check=True, capture_output=True,
                              text=True).stdout.strip()

    def test_control_fields(self):
        for name, value in (("Package", "vorlan"), ("Version", "1.00-1"), ("Architecture", "amd64"),
                            ("Section", "electronics"), ("Priority", "optional")):
            self.assertEqual(self.field(name), value, name)
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^@<>]+@[^@<>]+>$")
        # Found by dpkg-shlibdeps in the programs and libraries, with versions.
        depends = {entry.split(" (")[0]: entry for entry in self.field("Depends").split(", ")}
        for package in ("libc6", "libstdc++6", "libqt6core6", "libqt6widgets6"):
            self.assertIn("(>= ", depends.get(package, ""), f"{package} in {depends}")

    def test_files_and_runpath(self):
        found = {}
        for path in self.root.rglob("*"):
            if path.is_symlink():
                found[str(path.relative_to(self.root))] = os.readlink(path)
            elif path.is_file():
                found[str(path.relative_to(self.root))] = None
        self.assertEqual(found, FILES)
        for program in ("ostrel1", "ostrel2"):
            path = self.root / "usr/bin" / program
            self.assertTrue(os.access(path, os.X_OK), program)
            dynamic = subprocess.run(["readelf", "-d", str(path)], check=True, capture_output=True,
                                     text=True).stdout
            # The Port library is opened by its full path: the programs
            # need no run path, whose empty entries would search the current
            # folder.
            self.assertNotIn("(RUNPATH)", dynamic, program)
            self.assertNotIn("(RPATH)", dynamic, program)
            self.assertNotIn("libPort", dynamic, "loaded at run time, never linked")

    def test_lintian_reports_no_errors_and_only_the_first_uploads_warning(self):
        result = subprocess.run(["lintian", "--fail-on", "error", str(self.deb)], capture_output=True,
                                text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^E: ")
        # A package of its own Debian changelog closes no bug report.
        warnings = [line for line in result.stdout.splitlines() if line.startswith("W: ")]
        self.assertEqual([line for line in warnings if "initial-upload-closes-no-bugs" not in line], [],
                         result.stdout)

    def test_the_changelog_is_the_projects_newest_release(self):
        # Made from CHANGELOG.md at build time: its newest released version
        # is the package's, with that version's items.
        changelog = self.root / "usr/share/doc/vorlan/changelog.Debian.gz"
        parsed = subprocess.run(["dpkg-parsechangelog", "-l", str(changelog)], check=True, capture_output=True,
                                text=True).stdout
        self.assertIn(f"\nVersion: {self.field('Version')}\n", parsed)
        self.assertIn(f"\nMaintainer: {self.field('Maintainer')}\n", parsed)
        self.assertIn("The loopback plug, a simulated Port library that touches no device.", parsed)
        self.assertNotIn("Unreleased", parsed)

    def test_no_maintainer_scripts(self):
        # The Port libraries are private plug-ins in /usr/lib/vorlan: no
        # ldconfig, nothing else to run at install or removal.
        control = subprocess.run(["dpkg-deb", "-I", str(self.deb)], check=True, capture_output=True,
                                 text=True).stdout
        for script in ("preinst", "postinst", "prerm", "postrm", "triggers"):
            self.assertNotRegex(control, rf"\s{script}\s", script)

    def test_desktop_entry_metainfo_and_icon_validate(self):
        share = self.root / "usr/share"
        for command in (["desktop-file-validate", str(share / "applications/vorlan.desktop")],
                        ["appstreamcli", "validate", "--no-net", "--pedantic",
                         str(share / "metainfo/org.vorlan.Vorlan.metainfo.xml")]):
            result = subprocess.run(command, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("\nIcon=vorlan\n", (share / "applications/vorlan.desktop").read_text())
        for size in (16, 32, 48, 256):
            self.assertEqual(png_size(share / f"icons/hicolor/{size}x{size}/apps/vorlan.png"), (size, size))
        self.assertIn("<svg", (share / "icons/hicolor/scalable/apps/vorlan.svg").read_text())

    def test_manual_pages_render_without_warnings(self):
        for program in ("ostrel1", "ostrel2"):
            result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l",
                                     str(self.root / f"usr/share/man/man1/{program}.1.gz")],
                                    capture_output=True, text=True,
                                    env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
            self.assertEqual((result.returncode, result.stderr), (0, ""), program)
            for text in ("ostrel1, ostrel2", "PORT_COM1", "PORT_TRACE", "/usr/lib/vorlan/loopback/libPort.so",
                         "EXIT STATUS"):
                self.assertIn(text, result.stdout, program)

    def test_the_packaged_checker_passes_the_packaged_loopback_plug(self):
        # The loopback plug is simulated: it opens no device.
        result = subprocess.run([self.root / "usr/bin/vorlan-check-port",
                                 self.root / "usr/lib/vorlan/loopback/libPort.so"], capture_output=True, text=True,
                                timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertRegex(result.stdout.splitlines()[-1], r"^verdict: .* keeps the Port contract$")
        page = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l",
                               str(self.root / "usr/share/man/man1/vorlan-check-port.1.gz")],
                              capture_output=True, text=True, env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
        self.assertEqual((page.returncode, page.stderr), (0, ""))
        for text in ("--settings", "--refreshes", "PORT_CALL_LIMIT_MS", "EXIT STATUS"):
            self.assertIn(text, page.stdout)

    def test_the_packaged_program_runs_on_the_packaged_loopback_plug(self):
        if why_not_masked():
            self.skipTest(why_not_masked())
        log = Path(self.folder.name) / "calls.log"
        with XSession(window_manager=False) as x:
            program = x.popen(masked([self.root / "usr/bin/ostrel1"]), env={
                "LD_LIBRARY_PATH": str(self.root / "usr/lib/vorlan/loopback"),
                "PORT_LOG": str(log),
                "PORT_COM1": "/dev/null",
            }, stderr=subprocess.PIPE, text=True)
            try:
                window, = x.wait_window("Vorlan", process=program)
                wait_for(lambda: log.exists() and "DTR 1" in log.read_text(), 10, "the loopback plug's calls")
                self.assertEqual(log.read_text().splitlines()[:2], ["OPENCOM COM1,1200,N,8,1 = 1", "DTR 1"])
                icon = x.run(["xprop", "-id", str(window), "_NET_WM_ICON"]).stdout
                # Its own, with no icon theme that holds it.
                self.assertIn("Icon (", icon, "the window has no icon of its own")
            finally:
                program.terminate()
                _, stderr = program.communicate(timeout=10)
        self.assertNotIn("Port", stderr)


@unittest.skipUnless(os.environ.get("CI") and os.getuid() == 0 and not Path("/usr/bin/ostrel1").exists(),
                     "installs into the machine itself: only on a CI machine, as root, with no Vorlan installed")
class AptInstallTest(unittest.TestCase):
    """The package installed with apt, as a user installs it, its installed
    ostrel1 run on the installed loopback plug, and the package removed."""

    def test_apt_installs_it_and_removes_it(self):
        folder = tempfile.TemporaryDirectory(prefix="vorlan-apt-")
        self.addCleanup(folder.cleanup)
        out = Path(folder.name) / "out"
        subprocess.run(["cpack", "-G", "DEB", "-B", str(out)], cwd=BUILD, check=True, capture_output=True)
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        install = subprocess.run(["apt-get", "install", "-y", "-q", "--no-install-recommends", str(out / PACKAGE)],
                                 env=env, capture_output=True, text=True)
        self.addCleanup(subprocess.run, ["apt-get", "purge", "-y", "-q", "vorlan"], env=env, capture_output=True)
        self.assertEqual(install.returncode, 0, install.stdout + install.stderr)

        log = Path(folder.name) / "calls.log"
        with XSession(window_manager=False) as x:
            program = x.popen(masked(["/usr/bin/ostrel1"]), env={
                "LD_LIBRARY_PATH": "/usr/lib/vorlan/loopback", "PORT_LOG": str(log), "PORT_COM1": "/dev/null"},
                stderr=subprocess.PIPE, text=True)
            try:
                x.wait_window("Vorlan", process=program)
                wait_for(lambda: log.exists() and "DTR 1" in log.read_text(), 10, "the loopback plug's calls")
            finally:
                program.terminate()
                program.communicate(timeout=10)
        self.assertEqual(log.read_text().splitlines()[:2], ["OPENCOM COM1,1200,N,8,1 = 1", "DTR 1"])

        purge = subprocess.run(["apt-get", "purge", "-y", "-q", "vorlan"], env=env, capture_output=True, text=True)
        self.assertEqual(purge.returncode, 0, purge.stdout + purge.stderr)
        for path in FILES:
            self.assertFalse(Path("/", path).exists(), path)


if __name__ == "__main__":
    unittest.main(verbosity=2)
