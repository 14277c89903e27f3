"""run_on_display.py PROGRAM [ARGUMENTS...]: runs a Windows program under
wine on a private X display, in a wine session of its own (wine's desktop
belongs to the display of the session's first window), and exits with the
program's status."""

import sys

from harness.wine import Wine
from harness.xsession import XSession


def main():
    wine = Wine.from_environment()
    wine.end_session()
    try:
        with XSession(size=(1024, 768), window_manager=False) as x:
            return x.popen(wine.command(*sys.argv[1:])).wait()
    finally:
        wine.end_session()


if __name__ == "__main__":
    sys.exit(main())
