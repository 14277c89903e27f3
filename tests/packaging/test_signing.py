"""Signing the Windows packages with a throwaway self-signed certificate
made here, as scripts/package signs with a real one: packaging/win32/sign
on the programs and both Port.dlls, and makensis with the build's script on
the installer and on the uninstaller that it writes at install time. Every
signed file passes `osslsigncode verify` against that certificate. Without
a certificate the same script leaves a file as it was. (No time stamp: the
test has no time-stamping server to ask.)"""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness.xsession import XSession, wait_for

STAGE = Path(os.environ["VORLAN_STAGE"])
SIGN = os.environ["VORLAN_SIGN"]
MAKENSIS = os.environ["VORLAN_MAKENSIS"]
NSIS_DEFINES = os.environ["VORLAN_NSIS_DEFINES"].split("|")
NSIS_SCRIPT = os.environ["VORLAN_NSIS_SCRIPT"]
WINE_RUN = os.environ["VORLAN_WINE_RUN"]
PREFIX = Path(os.environ["VORLAN_WINEPREFIX"])
BINARIES = ["ostrel1.exe", "ostrel2.exe", "Port.dll", "loopback/Port.dll"]
PASSWORD = "throwaway password"


class SigningTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="vorlan-signing-"))
        cls.certificate = cls.folder / "certificate.pem"
        key = cls.folder / "key.pem"
        cls.pkcs12 = cls.folder / "signer.p12"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                        cls.certificate, "-days", "2", "-subj", "/CN=Vorlan throwaway test signer",
                        "-addext", "extendedKeyUsage=codeSigning"], check=True, capture_output=True)
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cls.certificate, "-out", cls.pkcs12,
                        "-passout", f"pass:{PASSWORD}"], check=True, capture_output=True)
        cls.signing = dict(os.environ, VORLAN_SIGN_PKCS12=str(cls.pkcs12), VORLAN_SIGN_PASSWORD=PASSWORD,
                           VORLAN_SIGN_TIMESTAMP_URL="")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def verify(self, binary):
        result = subprocess.run(["osslsigncode", "verify", "-CAfile", str(self.certificate), "-in", str(binary)],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, f"{binary}:\n{result.stdout}{result.stderr}")
        self.assertIn("Signature verification: ok", result.stdout)

    def copies(self, name):
        folder = self.folder / name
        shutil.copytree(STAGE, folder)
        return folder

    def test_the_programs_and_dlls_are_signed_when_a_certificate_is_given_else_left_as_they_are(self):
        unsigned = self.copies("unsigned")
        subprocess.run([SIGN, *(unsigned / name for name in BINARIES)], check=True,
                       env={k: v for k, v in os.environ.items() if not k.startswith("VORLAN_SIGN_")})
        for name in BINARIES:
            self.assertEqual((unsigned / name).read_bytes(), (STAGE / name).read_bytes(), name)

        signed = self.copies("signed")
        subprocess.run([SIGN, *(signed / name for name in BINARIES)], check=True, env=self.signing)
        for name in BINARIES:
            with self.subTest(name):
                self.verify(signed / name)

    def test_a_password_missing_stops_the_signing(self):
        folder = self.copies("no-password")
        environment = {k: v for k, v in self.signing.items() if k != "VORLAN_SIGN_PASSWORD"}
        result = subprocess.run([SIGN, folder / "ostrel1.exe"], env=environment, capture_output=True, text=True)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("VORLAN_SIGN_PASSWORD", result.stderr)

    def test_the_installer_and_the_uninstaller_it_writes_are_signed(self):
        installer = self.folder / "setup.exe"
        subprocess.run([MAKENSIS, "-V2", *NSIS_DEFINES, f"-DOUTFILE={installer}", NSIS_SCRIPT], check=True,
                       env=self.signing, capture_output=True)
        self.verify(installer)

        wine_env = dict(os.environ, XDG_DATA_HOME=str(self.folder / "data"),
                        XDG_CONFIG_HOME=str(self.folder / "config"))
        target = PREFIX / "drive_c/vorlan-signed"
        shutil.rmtree(target, ignore_errors=True)
        with XSession(window_manager=False) as x:
            wine = [WINE_RUN, f"--prefix={PREFIX}"]
            x.run([*wine, str(installer), "/S", r"/D=C:\vorlan-signed"], env=wine_env, check=True)
            self.addCleanup(shutil.rmtree, target, ignore_errors=True)
            self.verify(target / "uninstall.exe")
            x.run([*wine, str(target / "uninstall.exe"), "/S"], env=wine_env, check=True)
            wait_for(lambda: not target.exists(), 30, "the uninstaller to remove the folder")


if __name__ == "__main__":
    unittest.main(verbosity=2)
