"""Every caption of the real ostrel1 reads at 4.5:1 or better on what it is
drawn on, measured on screenshots under each theme the launcher has: natively
the light default, GTK's Adwaita dark, qt6ct's darker scheme and a
high-contrast scheme; under wine the light default and Windows' High
Contrast Black, set in the prefix's system colours. Under the light theme
the window keeps its designed greys. With VORLAN_THEME_SHOTS naming a folder,
each theme's screenshot is saved there."""

import os
import re
import shutil
import tempfile
import time
import unittest
from pathlib import Path

from harness.contrast import caption_contrast
from harness.launchers import LauncherTestCase

LOOPBACK = os.environ["VORLAN_LOOPBACK"]
HERE = Path(__file__).parent
READABLE = 4.5

# In client-area pixels at 96 dpi (twips / 15): the part of each control
# that holds its caption, past a box's check mark and inside a frame's gap
# in its line.
CAPTIONS = {
    "Inputs": (18, 8, 34, 13), "Outputs": (18, 104, 34, 13),
    "DCD": (24 + 18, 40, 28, 33), "DSR": (96 + 18, 40, 28, 33), "CTS": (168 + 18, 40, 28, 33),
    "RI": (240 + 18, 40, 20, 33),
    "TXD": (32 + 18, 136, 28, 17), "DTR": (136 + 18, 136, 28, 17), "RTS": (232 + 18, 136, 28, 17),
}

COLOURS = r"HKCU\Control Panel\Colors"
THEME_MANAGER = r"HKCU\Software\Microsoft\Windows\CurrentVersion\ThemeManager"
# Windows' High Contrast Black, as the prefix's system colours; as on
# Windows, a high-contrast scheme turns the visual styles off.
HIGH_CONTRAST_BLACK = {(COLOURS, name): value for name, value in {
    "Background": "0 0 0", "Window": "0 0 0", "WindowText": "255 255 255", "ButtonFace": "0 0 0",
    "ButtonText": "255 255 255", "ButtonHilight": "255 255 255", "ButtonLight": "255 255 255",
    "ButtonShadow": "128 128 128", "ButtonDkShadow": "255 255 255", "GrayText": "63 242 63",
    "Hilight": "26 235 255", "HilightText": "0 0 0", "WindowFrame": "255 255 255",
}.items()} | {(THEME_MANAGER, "ThemeActive"): "0"}


def qt6ct(test, scheme):
    """The environment of a private qt6ct configuration with `scheme`."""
    config = Path(tempfile.mkdtemp(prefix="qt6ct-", dir=test.folder))
    (config / "qt6ct").mkdir()
    (config / "qt6ct" / "qt6ct.conf").write_text(
        f"[Appearance]\ncolor_scheme_path={scheme}\ncustom_palette=true\n")
    return {"QT_QPA_PLATFORMTHEME": "qt6ct", "XDG_CONFIG_HOME": str(config)}


class ContrastTest(LauncherTestCase):
    def themes(self):
        """(name, environment or None) per theme; None for the wine prefix's colours."""
        if self.launcher.library == "Port.dll":
            return [("light", {}), ("high-contrast", HIGH_CONTRAST_BLACK)]
        return [
            ("light", {}),
            ("adwaita-dark", {"QT_QPA_PLATFORMTHEME": "gtk3", "GTK_THEME": "Adwaita:dark"}),
            ("qt6ct-darker", qt6ct(self, "/usr/share/qt6ct/colors/darker.conf")),
            ("high-contrast", qt6ct(self, HERE / "high-contrast.conf")),
        ]

    def test_every_caption_reads_under_every_theme(self):
        table = []
        client_area = None
        for theme, settings in self.themes():
            with self.subTest(theme):
                image_at, client_area = self.show(theme, settings, client_area)
                for caption, (left, top, width, height) in CAPTIONS.items():
                    ratio, text, background = caption_contrast(image_at, left, top, width, height)
                    table.append(f"{theme:14} {caption:8} {ratio:5.1f}:1  text {text} on {background}")
                    self.assertGreaterEqual(ratio, READABLE, table[-1])
                if theme == "light":
                    self.assertEqual(image_at(4, 100), (224, 224, 224))   # the window between the frames
                    self.assertEqual(image_at(24 + 47, 42), (192, 192, 192))  # inside DCD's box
        print("\n" + "\n".join(table))

    def show(self, theme, settings, client_area):
        """Starts ostrel1 under `theme` and gives a pixel reader in client
        coordinates. Under wine the window's place comes from the light
        theme's run, since only there its grey finds it."""
        wine = self.launcher.library == "Port.dll"
        saved = self.set_registry(settings) if wine else {}
        run = self.launcher.start(self, "ostrel1", LOOPBACK, env=None if wine else settings)
        try:
            window = self.launcher.wait_windows(self.x, run)[0]
            time.sleep(1.3)  # past the first tick, which checks DSR and DCD
            if client_area is None:
                client_area = self.launcher.client_area(self.x, window)
            image = self.x.image(None if wine else window)
            left, top = (client_area.left, client_area.top) if wine else (0, 0)
            if os.environ.get("VORLAN_THEME_SHOTS"):
                self.save(image, theme, left, top)
            return (lambda x, y: image.at(left + x, top + y)), client_area
        finally:
            run.stop()
            if saved:
                self.set_registry(saved)

    def set_registry(self, values):
        """Sets the prefix's values {(key, name): text, or None for none} for
        the next wine session; gives the values they replaced."""
        self.launcher.wine.end_session()
        saved = {}
        for (key, name), value in values.items():
            query = self.x.run(self.launcher.wine.command("reg", "query", key, "/v", name), check=False).stdout
            found = re.search(rf"^\s*{name}\s+REG_SZ\s+(.*?)\s*$", query, re.M)
            saved[key, name] = found.group(1) if found else None
            if value is None:
                self.x.run(self.launcher.wine.command("reg", "delete", key, "/v", name, "/f"), check=False)
            else:
                self.x.run(self.launcher.wine.command("reg", "add", key, "/v", name, "/d", value, "/f"))
        self.launcher.wine.end_session()
        return saved

    def save(self, image, theme, left, top):
        folder = Path(os.environ["VORLAN_THEME_SHOTS"])
        folder.mkdir(parents=True, exist_ok=True)
        suffix = "-win32" if self.launcher.library == "Port.dll" else ""
        ppm = self.folder / f"{theme}.ppm"
        ppm.write_bytes(b"P6 %d %d 255\n" % (image.width, image.height) + image.pixels)
        crop = ["-crop", f"314x202+{left}+{top}", "+repage"] if left or top else []
        self.x.run(["convert", str(ppm), *crop, str(folder / f"theme-{theme}{suffix}.png")])
        shutil.os.remove(ppm)


if __name__ == "__main__":
    unittest.main(verbosity=2)
