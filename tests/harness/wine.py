"""The test prefix's wine session. Every wine process runs through
scripts/wine-run, which masks the machine's serial devices; the session's
wineserver is ended before a new display, since wine's desktop stays on the
display of the session's first window."""

import os
import subprocess


class Wine:
    def __init__(self, wine_run, prefix):
        self.wine_run = wine_run
        self.prefix = prefix

    @classmethod
    def from_environment(cls):
        return cls(os.environ["VORLAN_WINE_RUN"], os.environ["VORLAN_WINEPREFIX"])

    def command(self, program, *arguments):
        return [self.wine_run, f"--prefix={self.prefix}", str(program), *map(str, arguments)]

    def end_session(self):
        """Ends the prefix's wineserver and with it the desktop of an earlier display."""
        env = dict(os.environ, WINEPREFIX=self.prefix)
        for option in ("-k", "-w"):
            subprocess.run(["wineserver", option], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=False)
