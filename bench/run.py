"""Runs the benchmarks of a build and prints one table. Every figure of the
monitor stands beside a reference measured in the same run, as a ratio,
since absolute figures drift on a shared machine.

    PYTHONPATH=tests python3 bench/run.py --build build/default [--smoke]

--smoke shortens every run so that CI sees the table come out; its figures
mean little."""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from harness.xsession import XSession


def figures(output):
    """The "name value" lines that a bench program prints."""
    return {name: float(value) for name, value in re.findall(r"^(\w+) ([-\d.]+)$", output, re.M)}


def run(command, env=None):
    result = subprocess.run(command, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(map(str, command))} failed ({result.returncode}):\n{result.stderr}")
    return result.stdout


class Bench:
    def __init__(self, build, smoke):
        self.build = build.resolve()
        self.smoke = smoke
        self.env = dict(os.environ, LD_LIBRARY_PATH=str(self.build / "port" / "loopback"))
        self.env.pop("PORT_LOG", None)  # a logging plug would measure the log
        self.monitor = self.build / "bin" / "ostrel1"
        self.reference = self.build / "bench" / "vorlan_empty_window"
        self.window_bench = self.build / "bench" / "vorlan_bench_window"
        self.tick_bench = self.build / "bench" / "vorlan_bench_tick"
        self.window_tick_bench = self.build / "bench" / "vorlan_bench_window_tick"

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

    def window(self, x):
        """Start-up medians, peak RSS and idle CPU of the monitor and the reference."""
        runs = 3 if self.smoke else 11
        hold, idle = (1, 3) if self.smoke else (5, 30)
        env = dict(x.env, LD_LIBRARY_PATH=self.env["LD_LIBRARY_PATH"])
        env.pop("PORT_LOG", None)
        startups = {self.monitor: [], self.reference: []}
        for _ in range(runs):  # alternating, so that drift touches both alike
            for program in startups:
                startups[program].append(figures(run([self.window_bench, program], env))["startup_ms"])
        with ThreadPoolExecutor(2) as pool:
            held = dict(zip(startups, pool.map(
                lambda program: figures(run([self.window_bench, "--hold", str(hold), "--idle", str(idle),
                                             program], env)), startups)))
        return {program: (statistics.median(startups[program]), held[program]["peak_rss_kib"] / 1024,
                          held[program]["cpu_ms"] * 1000 / idle)  # one tick a second
                for program in startups}, runs, hold, idle


def row(name, unit, value, reference, digits=1):
    ratio = f"{value / reference:.2f}" if reference else "-"
    return f"{name:<50} {unit:<6} {value:>12.{digits}f} {reference:>12.{digits}f} {ratio:>7}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--smoke", action="store_true")
    arguments = parser.parse_args()
    bench = Bench(arguments.build, arguments.smoke)

    ticks = bench.tick()
    with XSession(window_manager=False) as x:
        windows, runs, hold, idle = bench.window(x)
    monitor, reference = windows[bench.monitor], windows[bench.reference]

    print(f"Vorlan benchmarks ({arguments.build}{', smoke run' if arguments.smoke else ''})")
    print(f"{'':<50} {'unit':<6} {'ostrel1':>12} {'empty Qt':>12} {'ratio':>7}")
    print(row(f"Start-up, exec to window mapped (median of {runs})", "ms", monitor[0], reference[0]))
    print(row(f"Peak RSS after {hold} s of ticking", "MiB", monitor[1], reference[1]))
    print(row(f"CPU time per tick over {idle} s", "us", monitor[2], reference[2]))
    print()
    print(f"{'':<50} {'unit':<6} {'tick':>12} {'7 calls':>12} {'ratio':>7}")
    print(row("Instructions per tick (callgrind)", "instr", ticks["handler"][0], ticks["bare"][0]))
    print(row("  the same through Form1's Qt boxes", "instr", ticks["window"][0], ticks["bare"][0]))
    print(row("Heap allocations per tick, steady state", "", ticks["handler"][1], ticks["bare"][1], 0))
    print(row("  the same through Form1's Qt boxes", "", ticks["window"][1], ticks["bare"][1], 0))
    print()
    print("References: an empty Qt Widgets window of the same size and style with a 1 s timer that "
          "does nothing; the seven library calls made directly through their addresses. A tick is "
          "LineMonitor::tick over check boxes in memory, or Timer1's timeout emitted on the real "
          "window (offscreen).")


if __name__ == "__main__":
    main()
