"""The themes that the window is tested under, and how a test starts the
real ostrel1 under one: natively the light default, GTK's Adwaita dark,
qt6ct's darker scheme and a high-contrast scheme; under wine the light
default and Windows' High Contrast Black, set in the prefix's system
colours. A theme can be shown at twice the scale (QT_SCALE_FACTOR natively,
192 dots per inch under wine). With VORLAN_THEME_SHOTS naming a folder,
each screenshot is saved there."""

import os
import re
import shutil
import tempfile
import time
from pathlib import Path

from harness.design import Design
from harness.launchers import LauncherTestCase

HERE = Path(__file__).parent

COLOURS = r"HKCU\Control Panel\Colors"
THEME_MANAGER = r"HKCU\Software\Microsoft\Windows\CurrentVersion\ThemeManager"
DESKTOP = r"HKCU\Control Panel\Desktop"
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


class ThemedTestCase(LauncherTestCase):
    @property
    def wine(self):
        return self.launcher.library == "Port.dll"

    def themes(self):
        """(name, environment or registry values) per theme."""
        if self.wine:
            return [("light", {}), ("high-contrast", HIGH_CONTRAST_BLACK)]
        return [
            ("light", {}),
            ("adwaita-dark", {"QT_QPA_PLATFORMTHEME": "gtk3", "GTK_THEME": "Adwaita:dark"}),
            ("qt6ct-darker", qt6ct(self, "/usr/share/qt6ct/colors/darker.conf")),
            ("high-contrast", qt6ct(self, HERE.parent / "themes" / "high-contrast.conf")),
        ]

    def scaled(self, settings, scale):
        """`settings` at `scale` times the normal size."""
        if scale == 1:
            return settings
        if self.wine:
            return settings | {(DESKTOP, "LogPixels"): 96 * scale}
        return settings | {"QT_SCALE_FACTOR": str(scale)}

    def show(self, name, settings, client_area, library, env=None, scale=1):
        """Starts ostrel1 on the Port library in the folder `library` under
        the theme `settings` and gives a pixel reader in client coordinates
        and the client area. Under wine the window's place comes from a
        light theme's run at the same scale (`client_area`, or this run when
        None), since only there its grey finds it."""
        saved = self.set_registry(settings) if self.wine else {}
        run = self.launcher.start(self, "ostrel1", library,
                                  env=(env or {}) | ({} if self.wine else settings))
        try:
            window = self.launcher.wait_windows(self.x, run)[0]
            time.sleep(Design(self.launcher.bin).tick + 0.3)  # past the first tick
            if client_area is None:
                client_area = self.launcher.client_area(self.x, window)
            image = self.x.image(None if self.wine else window)
            left, top = (client_area.left, client_area.top) if self.wine else (0, 0)
            if os.environ.get("VORLAN_THEME_SHOTS"):
                self.save(image, name, left, top, client_area)
            return (lambda x, y: image.at(left + x, top + y)), client_area
        finally:
            run.stop()
            if saved:
                self.set_registry(saved)

    def set_registry(self, values):
        """Sets the prefix's values {(key, name): text or number, or None for
        none} for the next wine session; gives the values they replaced."""
        self.launcher.wine.end_session()
        saved = {}
        for (key, name), value in values.items():
            query = self.x.run(self.launcher.wine.command("reg", "query", key, "/v", name), check=False).stdout
            found = re.search(rf"^\s*{name}\s+(REG_SZ|REG_DWORD)\s+(.*?)\s*$", query, re.M)
            saved[key, name] = (None if not found else
                                int(found.group(2), 16) if found.group(1) == "REG_DWORD" else found.group(2))
            if value is None:
                self.x.run(self.launcher.wine.command("reg", "delete", key, "/v", name, "/f"), check=False)
            elif isinstance(value, int):
                self.x.run(self.launcher.wine.command("reg", "add", key, "/v", name, "/t", "REG_DWORD",
                                                      "/d", str(value), "/f"))
            else:
                self.x.run(self.launcher.wine.command("reg", "add", key, "/v", name, "/d", value, "/f"))
        self.launcher.wine.end_session()
        return saved

    def save(self, image, name, left, top, client_area):
        folder = Path(os.environ["VORLAN_THEME_SHOTS"])
        folder.mkdir(parents=True, exist_ok=True)
        suffix = "-win32" if self.wine else ""
        ppm = self.folder / f"{name}.ppm"
        ppm.write_bytes(b"P6 %d %d 255\n" % (image.width, image.height) + image.pixels)
        size = f"{client_area.width}x{client_area.height}"
        crop = ["-crop", f"{size}+{left}+{top}", "+repage"] if left or top else []
        self.x.run(["convert", str(ppm), *crop, str(folder / f"theme-{name}{suffix}.png")])
        os.remove(ppm)
