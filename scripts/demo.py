"""Shows ostrel1 on the simulated loopback plug on a virtual X display, for
machines without one: works each output box with a real click, saves a
screenshot of each state and the library's call record, and says where.
No window manager runs (it is not needed for the demo, and not installed
for it), so the screenshots show the window without a frame, and the
program is ended with SIGTERM, which it takes as the window's closing.

    PYTHONPATH=tests python3 scripts/demo.py BUILD     (as scripts/run does)"""

import signal
import sys
from pathlib import Path

from harness.calls import read_calls, tick_blocks
from harness.design import Design
from harness.xsession import XSession, wait_for


def main(build):
    build = Path(build).resolve()
    out = build / "demo"
    out.mkdir(exist_ok=True)
    log = out / "calls.log"
    log.unlink(missing_ok=True)
    shots = []

    def ticks():
        return len(tick_blocks(read_calls(log)))

    with XSession(window_manager=False) as x:
        program = x.popen([str(build / "bin" / "ostrel1")],
                          env={"LD_LIBRARY_PATH": str(build / "port" / "loopback"), "PORT_LOG": str(log)})
        try:
            window = x.wait_window("Vorlan", pid=program.pid)[0]

            def shoot(name):
                path = out / f"{len(shots) + 1}-{name}.png"
                x.screenshot(path, window)
                shots.append(path)

            shoot("start")
            wait_for(lambda: ticks() >= 1, 3, "the first tick")
            shoot("first-tick")  # DSR and DCD still see DTR from load
            design = Design(build / "bin")
            for line in design.boxes("output"):
                bx, by = design.mark(line)
                x.click(window, bx, by)
                seen = ticks()
                wait_for(lambda: ticks() >= seen + 2, 4, "two ticks")
                shoot(f"{line}-on")
            program.send_signal(signal.SIGTERM)
            status = program.wait(10)
        finally:
            if program.poll() is None:
                program.kill()

    print(f"ostrel1 ran on a virtual display (no display here) and exited with status {status}.")
    print("Screenshots:")
    for path in shots:
        print(f"  {path}")
    print(f"The loopback plug's call record: {log}")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
