"""Runs the benchmarks of a build and prints one table. Every figure of the
monitor stands beside a floor measured in the same run, as a ratio, since
absolute figures drift on a shared machine: the ratios are the headline,
with the medians and spreads they come from.

    PYTHONPATH=tests python3 bench/run.py --build build/default [--win32-build build/win32] [--smoke]

--smoke shortens every run so that CI sees the table come out; its figures
mean little."""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from harness.serial_mask import masked
from harness.xsession import XSession

GOAL_EXE_BYTES = 100 * 1024
GOAL_DLL_BYTES = 48 * 1024


def figures(output):
    """The "name value" lines that a bench program prints."""
    return {name: float(value) for name, value in re.findall(r"^(\w+) ([-\d.]+)$", output, re.M)}


def run(command, env=None):
    result = subprocess.run(command, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(map(str, command))} failed ({result.returncode}):\n{result.stderr}")
    return result.stdout


def spread(values):
    """The median and the quartiles of `values`."""
    if len(values) == 1:
        return values[0], values[0], values[0]
    low, median, high = statistics.quantiles(values, n=4, method="inclusive")
    return median, low, high


class Bench:
    def __init__(self, build, smoke):
        self.build = build.resolve()
        self.smoke = smoke
        self.env = dict(os.environ, LD_LIBRARY_PATH=str(self.build / "port" / "loopback"))
        self.env.pop("PORT_LOG", None)  # a logging plug would measure the log
        self.monitor = "ostrel1"
        bench = self.build / "bench"
        # The monitor and its floors, in the order of each interleaved round.
        self.programs = {
            "ostrel1": [str(self.build / "bin" / "ostrel1")],
            "empty Qt window": [str(bench / "vorlan_empty_window")],
            "Qt window, one bold label": [str(bench / "vorlan_empty_window"), "--label"],
            "Xlib window": [str(bench / "vorlan_xlib_window")],
        }
        self.window_bench = bench / "vorlan_bench_window"
        self.tick_bench = bench / "vorlan_bench_tick"
        self.window_tick_bench = bench / "vorlan_bench_window_tick"

    def tick(self):
        """Instructions and allocations per tick: the handler over boxes in
        memory, the bare calls, and the window's tick over its Qt boxes."""
        ticks = 10_000 if self.smoke else 200_000
        env = dict(self.env, QT_QPA_PLATFORM="offscreen")
        result = {}
        with tempfile.TemporaryDirectory(prefix="vorlan-bench-") as folder:
            env["XDG_RUNTIME_DIR"] = folder
            for mode, command in (("handler", [self.tick_bench, "handler"]), ("bare", [self.tick_bench, "bare"]),
                                  ("window", [self.window_tick_bench])):
                counts = figures(run(command + [str(ticks)], env))
                out = Path(folder) / f"callgrind.{mode}"
                run(["valgrind", "--tool=callgrind", "--instr-atstart=no", "--collect-atstart=no",
                     f"--callgrind-out-file={out}"] + command + [str(ticks)], env)
                totals = re.search(r"^totals: (\d+)", out.read_text(), re.M)
                result[mode] = (int(totals.group(1)) / ticks, counts["allocations"] / ticks)
        return result

    def add_gtkterm(self, folder, pty):
        """gtkterm, the peer a user would otherwise pick, on a pty named by a
        private configuration, so that it shows no first-run dialog."""
        gtkterm = shutil.which("gtkterm")
        if gtkterm is None:
            return
        (folder / ".gtktermrc").write_text(
            f"[default]\nport = {pty}\nspeed = 1200\nbits = 8\nstopbits = 1\nparity = none\nflow = none\n"
            'font = "Monospace 10"\n')
        self.programs["gtkterm"] = ["env", f"XDG_CONFIG_HOME={folder}", gtkterm, "--port", pty,
                                    "--disable-port-lock"]

    def measure(self, env, program, hold=0, idle=0):
        command = [self.window_bench]
        if hold:
            command += ["--hold", str(hold), "--idle", str(idle)]
        return figures(run(masked(command + self.programs[program]), env))

    def startup(self, envs):
        """Exec to mapped and to painted, many short rounds, each program in
        turn in each environment, so that drift touches all alike."""
        rounds = 2 if self.smoke else 15
        times = {(bus, program, figure): [] for bus in envs for program in self.programs
                 for figure in ("startup_ms", "painted_ms")}
        for number in range(rounds + 1):
            for bus, env in envs.items():
                for program in self.programs:
                    result = self.measure(env, program)
                    if number == 0:
                        continue  # the warm-up round: caches, the session bus's services
                    for figure in ("startup_ms", "painted_ms"):
                        times[bus, program, figure].append(result[figure])
        return times, rounds

    def held(self, envs):
        """Peak RSS and font files after a hold, then CPU over an idle spell:
        one long run of each program in each environment, side by side."""
        hold, idle = (1, 3) if self.smoke else (5, 30)
        jobs = [(bus, program) for bus in envs for program in self.programs]
        with ThreadPoolExecutor(len(jobs)) as pool:
            results = pool.map(lambda job: self.measure(envs[job[0]], job[1], hold, idle), jobs)
        return dict(zip(jobs, results)), hold, idle


def session_bus(env):
    """A session bus as a desktop has one, for the runs beside those with
    none; gives the process that holds it and its address."""
    bus = subprocess.Popen(["dbus-run-session", "--", "sh", "-c", 'echo "$DBUS_SESSION_BUS_ADDRESS"; exec cat'],
                           env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           text=True)
    return bus, bus.stdout.readline().strip()


def ratio_cell(values, references):
    """Median [quartiles] of the ratios of paired values."""
    median, low, high = spread([v / r for v, r in zip(values, references)])
    return f"{median:.2f} [{low:.2f}-{high:.2f}]"


def time_cell(values):
    median, low, high = spread(values)
    return f"{median:.1f} [{low:.1f}-{high:.1f}]"


def windows_sizes(win32_build):
    """Stripped sizes of the Windows programs and Port libraries."""
    files = [("ostrel1.exe", win32_build / "bin" / "ostrel1.exe"), ("ostrel2.exe", win32_build / "bin" / "ostrel2.exe"),
             ("Port.dll, loopback plug", win32_build / "port" / "loopback" / "Port.dll"),
             ("Port.dll, serial library", win32_build / "port" / "serial-win32" / "Port.dll")]
    return [(name, path.stat().st_size) for name, path in files if path.exists()]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--win32-build", type=Path)
    parser.add_argument("--smoke", action="store_true")
    arguments = parser.parse_args()
    bench = Bench(arguments.build, arguments.smoke)

    ticks = bench.tick()
    master, slave = os.openpty()  # gtkterm's port, open for the whole run
    with tempfile.TemporaryDirectory(prefix="vorlan-bench-") as folder, \
            XSession(window_manager=False, no_reset=True) as x:
        bench.add_gtkterm(Path(folder), os.ttyname(slave))
        plain = dict(x.env, LD_LIBRARY_PATH=bench.env["LD_LIBRARY_PATH"])
        plain.pop("PORT_LOG", None)
        plain.pop("DBUS_SESSION_BUS_ADDRESS", None)
        bus, address = session_bus(plain)
        try:
            envs = {"no bus": plain, "session bus": dict(plain, DBUS_SESSION_BUS_ADDRESS=address)}
            times, rounds = bench.startup(envs)
            held, hold, idle = bench.held(envs)
        finally:
            bus.stdin.close()
            bus.wait()
    os.close(master)
    os.close(slave)

    monitor = bench.monitor
    floors = [program for program in bench.programs if program != monitor]
    buses = list(envs)
    print(f"Vorlan benchmarks ({arguments.build}{', smoke run' if arguments.smoke else ''})")
    print()
    print(f"Start-up of ostrel1 over each floor: the ratio in each of {rounds} interleaved rounds, "
          "median [quartiles]")
    print(f"{'':<34}" + "".join(f"{bus:>20}" for bus in buses))
    for figure, label in (("startup_ms", "Exec to window mapped"), ("painted_ms", "Exec to window fully painted")):
        print(label)
        # The Xlib window is the floor for idle CPU; its start-up is in the times below.
        for floor in (floor for floor in floors if floor != "Xlib window"):
            cells = [ratio_cell(times[bus, monitor, figure], times[bus, floor, figure]) for bus in buses]
            print(f"{'  over ' + floor:<34}" + "".join(f"{cell:>20}" for cell in cells))
    print()
    print("Start-up in ms, median [quartiles]")
    print(f"{'':<28}" + "".join(f"{bus:>40}" for bus in buses))
    print(f"{'':<28}" + "".join(f"{what:>20}" for _ in buses for what in ("mapped", "painted")))
    for program in bench.programs:
        cells = [time_cell(times[bus, program, figure]) for bus in buses for figure in ("startup_ms", "painted_ms")]
        print(f"{program:<28}" + "".join(f"{cell:>20}" for cell in cells))
    print()
    print(f"Held runs, one of each: peak RSS after {hold} s, font files mapped, CPU per tick over {idle} s "
          "(one tick a second); ratio = ostrel1 / that program")
    widths = (16, 7, 18)
    print(f"{'':<28}" + "".join(f"{bus:>{sum(widths)}}" for bus in buses))
    print(f"{'':<28}" + "".join(f"{what:>{width}}" for _ in buses
                                for what, width in zip(("MiB", "fonts", "us/tick"), widths)))
    for program in bench.programs:
        cells = []
        for bus in buses:
            mine, theirs = held[bus, monitor], held[bus, program]
            rss, cpu = theirs["peak_rss_kib"] / 1024, theirs["cpu_ms"] * 1000 / idle
            rss_ratio = mine["peak_rss_kib"] / theirs["peak_rss_kib"]
            cpu_ratio = f"{mine['cpu_ms'] / theirs['cpu_ms']:.2f}" if theirs["cpu_ms"] > 0 else "-"
            cells += [f"{rss:.1f} ({rss_ratio:.2f})", f"{theirs['font_files']:.0f}", f"{cpu:.1f} ({cpu_ratio})"]
        print(f"{program:<28}" + "".join(f"{cell:>{width}}" for cell, width in zip(cells, widths * len(buses))))
    print()
    sizes = windows_sizes(arguments.win32_build) if arguments.win32_build else []
    if sizes:
        print(f"Windows programs and libraries, stripped ({arguments.win32_build})")
        print(f"{'':<46}{'bytes':>12}{'goal':>12}{'ratio':>8}")
        for name, size in sizes:
            goal = GOAL_EXE_BYTES if name.endswith(".exe") else GOAL_DLL_BYTES
            print(f"{name:<46}{size:>12}{goal:>12}{size / goal:>8.2f}")
    else:
        print("Windows programs: not built (scripts/bench --win32)")
    print()
    print(f"{'':<46} {'unit':<6} {'tick':>12} {'7 calls':>12} {'ratio':>7}")
    for name, unit, (value, reference), digits in (
            ("Instructions per tick (callgrind)", "instr", (ticks["handler"][0], ticks["bare"][0]), 1),
            ("  the same through Form1's Qt boxes", "instr", (ticks["window"][0], ticks["bare"][0]), 1),
            ("Heap allocations per tick, steady state", "", (ticks["handler"][1], ticks["bare"][1]), 0),
            ("  the same through Form1's Qt boxes", "", (ticks["window"][1], ticks["bare"][1]), 0)):
        ratio = f"{value / reference:.2f}" if reference else "-"
        print(f"{name:<46} {unit:<6} {value:>12.{digits}f} {reference:>12.{digits}f} {ratio:>7}")
    print()
    print("Floors: an empty Qt Widgets window of the same size and style with a 1 s timer that does nothing; "
          "the same with one label in the form's bold font; a plain Xlib window that wakes once a second; "
          "gtkterm on a pty. Painted: the last drawing on the screen (XDamage) before 0.25 s without any. "
          "Session bus: under dbus-run-session, as on a desktop. Every /dev/ttyS* is masked. "
          "A tick is LineMonitor::tick over check boxes in memory, or Timer1's timeout emitted on the real "
          "window (offscreen), against the seven library calls made directly through their addresses.")


if __name__ == "__main__":
    main()
