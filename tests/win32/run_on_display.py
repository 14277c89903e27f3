"""run_on_display.py PROGRAM [ARGUMENTS...]: runs a Windows program under
wine on a private X display, in a wine session of its own (wine's desktop
belongs to the display of the session's first window), and exits with the
program's status."""

import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
from xsession import XSession  # noqa: E402

WINE_RUN = os.environ["VORLAN_WINE_RUN"]
PREFIX = os.environ["VORLAN_WINEPREFIX"]


def end_wine_session():
    env = dict(os.environ, WINEPREFIX=PREFIX)
    for option in ("-k", "-w"):
        subprocess.run(["wineserver", option], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    end_wine_session()
    try:
        with XSession(size=(1024, 768), window_manager=False) as x:
            return x.popen([WINE_RUN, f"--prefix={PREFIX}"] + sys.argv[1:]).wait()
    finally:
        end_wine_session()


if __name__ == "__main__":
    sys.exit(main())
