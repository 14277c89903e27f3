"""Runs the benchmarks and prints one table. Every figure of the monitor
stands beside a floor measured in the same run, as a ratio, since absolute
figures drift on a shared machine: the ratios are the headline, with the
medians and spreads they come from.

    PYTHONPATH=tests python3 bench/run.py --build build/default --packages build/packages [--win32] [--smoke]

What is measured is what ships: ostrel1 and its loopback plug are unpacked
from the newest Debian package in --packages into a temporary folder and run
from there, and with --win32 the Windows programs' and libraries' sizes are
those of the files that the newest Windows zip holds, unpacked likewise.
--build gives the bench's own programs: the floors, the tick loops and the
measuring harness, none of which ships. The table says which file each row
read.

--smoke shortens every run so that CI sees the table come out; its figures
mean little.

measure() runs the benchmarks and gives their figures as plain data;
report() makes the table from them."""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import zipfile
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path

from harness import weston
from harness.design import window_size
from harness.serial_mask import masked
from harness.xsession import XSession

GOAL_EXE_BYTES = 100 * 1024
GOAL_DLL_BYTES = 48 * 1024
# The toolkit's floor: a Qt window with one label in the form's bold font.
LABEL_FLOOR = "Qt window, one bold label"
# ostrel1 over each peer: (painted, peak RSS) at most, median ratios.
GOALS = {LABEL_FLOOR: (1.03, 1.01), "gtkterm": (0.45, 0.80), "cutecom": (0.50, 0.75)}
# The program measured; every other one is a floor or a peer beside it.
MONITOR = "ostrel1"
# What the Debian package holds of it: the program and the plug it runs on.
DEB_MONITOR = "usr/bin/ostrel1"
DEB_PLUG = "usr/lib/vorlan/loopback/libPort.so"
# What the Windows zip holds, under its one folder, named as the zip is.
WINDOWS_FILES = (("ostrel1.exe", "ostrel1.exe"), ("ostrel2.exe", "ostrel2.exe"),
                 ("Port.dll, loopback plug", "loopback/Port.dll"), ("Port.dll, serial library", "Port.dll"))
# The floor that ostrel1 is measured against under weston.
WAYLAND_FLOOR = LABEL_FLOOR


@dataclass
class Shipped:
    """A file of a package, unpacked: where it lies now, and its path inside
    the package."""
    path: Path
    member: str
    package: Path

    def __str__(self):
        return f"{self.member} in {self.package}"


def newest(packages, pattern):
    """The newest package that matches `pattern`: the one that scripts/package
    made last, should the folder keep one of an earlier version too."""
    found = sorted(packages.glob(pattern), key=lambda path: path.stat().st_mtime)
    if not found:
        sys.exit(f"no {pattern} in {packages}: scripts/package makes it")
    return found[-1]


def unpacked(package, folder, members):
    """The files `members` of a Debian package or a zip, unpacked into
    `folder`."""
    if package.suffix == ".deb":
        run(["dpkg-deb", "--extract", package, folder])
    else:
        with zipfile.ZipFile(package) as archive:
            archive.extractall(folder)
    files = [Shipped(folder / member, member, package) for member in members]
    for file in files:
        if not file.path.is_file():
            sys.exit(f"{package} holds no {file.member}")
    return files


@dataclass
class Startup:
    times: dict  # (bus, program, figure): the figure of each round
    rounds: int


@dataclass
class Held:
    figures: dict  # (bus, program): the figures of its held run
    hold: int  # seconds before the peak RSS is read
    idle: int  # seconds of the idle spell that the CPU figure covers


@dataclass
class Wayland:
    times: dict  # program: ms of each round
    rss: dict  # program: peak RSS in KiB
    rounds: int


@dataclass
class Results:
    """What measure() found, for report()."""
    build: Path
    smoke: bool
    programs: list  # the monitor and what it stands beside, in the order measured
    sources: dict  # program: the file it ran
    plug: Shipped  # the Port library that ostrel1 and the ticks ran on
    buses: list
    ticks: dict  # mode: (instructions, allocations) per tick
    startup: Startup
    held: Held
    wayland: Wayland
    windows_zip: Path | None
    windows_sizes: list  # (name, Shipped, bytes)

    def floors(self):
        return [program for program in self.programs if program != MONITOR]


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
    def __init__(self, build, monitor, plug, smoke):
        self.smoke = smoke
        # The window's size as designed, without the title bar that Qt draws
        # on Wayland: a frame this big is the window drawn whole.
        self.designed_size = window_size(build / "bin")
        # The plug's folder first: the program and the tick loops load it from there.
        self.env = dict(os.environ, LD_LIBRARY_PATH=str(plug.path.parent))
        self.env.pop("PORT_LOG", None)  # a logging plug would measure the log
        bench = build.resolve() / "bench"
        # The monitor and its floors, in the order of each interleaved round.
        self.programs = {
            MONITOR: [str(monitor.path)],
            "empty Qt window": [str(bench / "vorlan_empty_window")],
            LABEL_FLOOR: [str(bench / "vorlan_empty_window"), "--label"],
            "Xlib window": [str(bench / "vorlan_xlib_window")],
        }
        shown = build / "bench"  # as given, for the table
        self.sources = {
            MONITOR: str(monitor),
            "empty Qt window": f"{shown}/vorlan_empty_window",
            LABEL_FLOOR: f"{shown}/vorlan_empty_window --label",
            "Xlib window": f"{shown}/vorlan_xlib_window",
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

    def add_cutecom(self, folder, pty):
        """cutecom, the Qt peer, on a pty named by a private session, so that
        it shows no first-run settings. QT_XCB_GL_INTEGRATION=none: its Qt 5
        otherwise loads GLX and Mesa's LLVM on an X server without a GPU
        (93 MB), which it never draws with; Qt 6 does not, so this is its
        fair figure."""
        cutecom = shutil.which("cutecom")
        if cutecom is None:
            return
        (folder / "CuteCom").mkdir(exist_ok=True)
        (folder / "CuteCom" / "CuteCom5.conf").write_text(
            "[General]\nCurrentSession=Default\n[sessions]\n"
            f"1\\name=Default\n1\\Device={pty}\n1\\BaudRate=1200\n1\\DataBits=8\n1\\Parity=0\n"
            "1\\StopBits=1\n1\\FlowControl=0\n1\\OpenMode=3\n1\\autoReconnect=true\nsize=1\n")
        self.programs["cutecom"] = ["env", f"XDG_CONFIG_HOME={folder}", "QT_XCB_GL_INTEGRATION=none", cutecom]
        self.sources["cutecom"] = cutecom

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
        self.sources["gtkterm"] = gtkterm

    def measure(self, env, program, hold=0, idle=0):
        command = [self.window_bench]
        if hold:
            command += ["--hold", str(hold), "--idle", str(idle)]
        return figures(run(masked(command + self.programs[program]), env))

    def startup(self, envs):
        """Exec to mapped and to painted, many short rounds, each program in
        turn in each environment, so that drift touches all alike. Each
        round starts one program further along: what a heavy program leaves
        the X server to clean up after it then falls on each in turn."""
        rounds = 2 if self.smoke else 30
        times = {(bus, program, figure): [] for bus in envs for program in self.programs
                 for figure in ("startup_ms", "painted_ms", "icon_at_map_pixels")}
        names = list(self.programs)
        for number in range(rounds + 1):
            turn = number % len(names)
            for bus, env in envs.items():
                for program in names[turn:] + names[:turn]:
                    result = self.measure(env, program)
                    if number == 0:
                        continue  # the warm-up round: caches, the session bus's services
                    for figure in ("startup_ms", "painted_ms", "icon_at_map_pixels"):
                        times[bus, program, figure].append(result[figure])
        return Startup(times, rounds)

    def wayland(self):
        """Exec to the first commit of a buffer as big as the window, under
        weston, for ostrel1 and the one-label floor in interleaved rounds,
        from the client's own WAYLAND_DEBUG time stamps; and the peak RSS of
        one held run of each."""
        rounds = 2 if self.smoke else 30
        hold = 1 if self.smoke else 5
        programs = {name: self.programs[name] for name in (MONITOR, WAYLAND_FLOOR)}
        times = {name: [] for name in programs}
        rss = {}
        env = {"WAYLAND_DEBUG": "client", "LD_LIBRARY_PATH": self.env["LD_LIBRARY_PATH"]}
        with weston.WestonSession() as compositor:
            for number in range(rounds + 1):
                for name, command in list(programs.items())[::1 if number % 2 else -1]:
                    start = weston.stamp()
                    program = compositor.popen(masked(command), env=env, stderr=subprocess.PIPE, text=True)
                    frames = weston.Frames()
                    for message in weston.messages(program.stderr):
                        size = frames.committed(message)
                        if size and size[0] >= self.designed_size[0] and size[1] >= self.designed_size[1]:
                            if number > 0:  # after the warm-up round
                                times[name].append(weston.since(start, message))
                            break
                    else:
                        sys.exit(f"{name} ended ({program.wait()}) before it committed a full frame under weston")
                    if number == rounds:
                        # The unshare and the shell exec the program: the same process.
                        threading.Event().wait(hold)
                        rss[name] = peak_rss_kib(program.pid)
                    program.terminate()
                    program.communicate()
        return Wayland(times, rss, rounds)

    def held(self, envs):
        """Peak RSS and font files after a hold, then CPU over an idle spell:
        one long run of each program in each environment, side by side."""
        hold, idle = (1, 3) if self.smoke else (5, 30)
        jobs = [(bus, program) for bus in envs for program in self.programs]
        with ThreadPoolExecutor(len(jobs)) as pool:
            results = pool.map(lambda job: self.measure(envs[job[0]], job[1], hold, idle), jobs)
        return Held(dict(zip(jobs, results)), hold, idle)


def peak_rss_kib(pid):
    status = Path(f"/proc/{pid}/status").read_text()
    return int(re.search(r"^VmHWM:\s+(\d+)", status, re.M).group(1))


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


def windows_sizes(zip_file, folder):
    """The sizes of the Windows programs and Port libraries that the zip holds."""
    files = unpacked(zip_file, folder, [f"{zip_file.stem}/{member}" for _, member in WINDOWS_FILES])
    return [(name, file, file.path.stat().st_size) for (name, _), file in zip(WINDOWS_FILES, files)]


def measure(build, packages, smoke, win32):
    """Every benchmark, as plain data for report(), over the files that the
    newest packages in `packages` hold."""
    with tempfile.TemporaryDirectory(prefix="vorlan-bench-") as folder:
        folder = Path(folder)
        monitor, plug = unpacked(newest(packages, "vorlan_*.deb"), folder / "deb", [DEB_MONITOR, DEB_PLUG])
        windows_zip = newest(packages, "Vorlan-*-win32.zip") if win32 else None
        windows = windows_sizes(windows_zip, folder / "zip") if win32 else []
        bench = Bench(build, monitor, plug, smoke)
        ticks = bench.tick()
        master, slave = os.openpty()  # gtkterm's port, open for the whole run
        try:
            with XSession(window_manager=False) as x:
                bench.add_gtkterm(folder, os.ttyname(slave))
                bench.add_cutecom(folder, os.ttyname(slave))
                plain = dict(x.env, LD_LIBRARY_PATH=bench.env["LD_LIBRARY_PATH"])
                plain.pop("PORT_LOG", None)
                plain.pop("DBUS_SESSION_BUS_ADDRESS", None)
                bus, address = session_bus(plain)
                try:
                    envs = {"no bus": plain, "session bus": dict(plain, DBUS_SESSION_BUS_ADDRESS=address)}
                    startup = bench.startup(envs)
                    held = bench.held(envs)
                finally:
                    bus.stdin.close()
                    bus.wait()
            wayland = bench.wayland()
        finally:
            os.close(master)
            os.close(slave)
    return Results(build=build, smoke=smoke, programs=list(bench.programs), sources=bench.sources, plug=plug,
                   buses=list(envs), ticks=ticks, startup=startup, held=held, wayland=wayland,
                   windows_zip=windows_zip, windows_sizes=windows)


# The report: the table that measure()'s results make, one section at a time.

def files_section(results):
    lines = ["Files run: ostrel1 and its plug unpacked from the package into a temporary folder; "
             "the floors are the bench's own programs; the peers as installed"]
    for program in results.programs:
        lines.append(f"{program:<28}{results.sources[program]}")
        if program == MONITOR:
            lines.append(f"{'  on the plug':<28}{results.plug}")
    return lines


def startup_ratios_section(results):
    startup, buses = results.startup, results.buses
    lines = [f"Start-up of ostrel1 over each floor: the ratio in each of {startup.rounds} interleaved rounds, "
             "median [quartiles]",
             f"{'':<34}" + "".join(f"{bus:>20}" for bus in buses)]
    for figure, label in (("startup_ms", "Exec to window mapped"), ("painted_ms", "Exec to window fully painted")):
        lines.append(label)
        # The Xlib window is the floor for idle CPU; its start-up is in the times below.
        for floor in (program for program in results.floors() if program != "Xlib window"):
            cells = [ratio_cell(startup.times[bus, MONITOR, figure], startup.times[bus, floor, figure])
                     for bus in buses]
            lines.append(f"{'  over ' + floor:<34}" + "".join(f"{cell:>20}" for cell in cells))
    return lines


def startup_times_section(results):
    times, buses = results.startup.times, results.buses
    lines = ["Start-up in ms, median [quartiles]",
             f"{'':<28}" + "".join(f"{bus:>40}" for bus in buses),
             f"{'':<28}" + "".join(f"{what:>20}" for _ in buses for what in ("mapped", "painted"))]
    for program in results.programs:
        cells = [time_cell(times[bus, program, figure]) for bus in buses for figure in ("startup_ms", "painted_ms")]
        lines.append(f"{program:<28}" + "".join(f"{cell:>20}" for cell in cells))
    icons = sorted({pixels for bus in buses for pixels in times[bus, MONITOR, "icon_at_map_pixels"]})
    lines.append(f"ostrel1's _NET_WM_ICON as its window is mapped, pixels: {', '.join(f'{p:.0f}' for p in icons)} "
                 "(images of 16, 24, 32, 48 and 64 pixels square: 8256)")
    return lines


def wayland_section(results):
    wayland = results.wayland
    lines = [f"Wayland (weston, headless, pixman), {wayland.rounds} interleaved rounds: exec to the first commit "
             "of a full frame, ms, median [quartiles]; peak RSS of one held run"]
    for program in wayland.times:
        lines.append(f"{program:<28}{time_cell(wayland.times[program]):>20}{wayland.rss[program] / 1024:>10.1f} MiB")
    painted = ratio_cell(wayland.times[MONITOR], wayland.times[WAYLAND_FLOOR])
    rss = wayland.rss[MONITOR] / wayland.rss[WAYLAND_FLOOR]
    lines.append(f"{'  ostrel1 over the floor':<28}{painted:>20}{rss:>14.2f}")
    return lines


def held_section(results):
    held, buses = results.held, results.buses
    lines = [f"Held runs, one of each: peak RSS after {held.hold} s, font files mapped, CPU per tick over "
             f"{held.idle} s (one tick a second); ratio = ostrel1 / that program"]
    widths = (16, 7, 18)
    lines.append(f"{'':<28}" + "".join(f"{bus:>{sum(widths)}}" for bus in buses))
    lines.append(f"{'':<28}" + "".join(f"{what:>{width}}" for _ in buses
                                       for what, width in zip(("MiB", "fonts", "us/tick"), widths)))
    for program in results.programs:
        cells = []
        for bus in buses:
            mine, theirs = held.figures[bus, MONITOR], held.figures[bus, program]
            rss, cpu = theirs["peak_rss_kib"] / 1024, theirs["cpu_ms"] * 1000 / held.idle
            rss_ratio = mine["peak_rss_kib"] / theirs["peak_rss_kib"]
            cpu_ratio = f"{mine['cpu_ms'] / theirs['cpu_ms']:.2f}" if theirs["cpu_ms"] > 0 else "-"
            cells += [f"{rss:.1f} ({rss_ratio:.2f})", f"{theirs['font_files']:.0f}", f"{cpu:.1f} ({cpu_ratio})"]
        lines.append(f"{program:<28}" + "".join(f"{cell:>{width}}" for cell, width in zip(cells, widths * len(buses))))
    return lines


def goals_section(results):
    """Each goal, and beside each peer's the one-label floor's own ratio: a
    goal below it asks ostrel1 to start faster or be smaller than a Qt
    window with one label."""
    times, held, buses = results.startup.times, results.held.figures, results.buses

    def ratio(bus, program, peer, what):
        if what == "painted":
            return spread([v / r for v, r in zip(times[bus, program, "painted_ms"], times[bus, peer, "painted_ms"])])[0]
        return held[bus, program]["peak_rss_kib"] / held[bus, peer]["peak_rss_kib"]

    lines = ["Goals: ostrel1 over each peer, median ratio of exec to painted, and ratio of peak RSS; the goal; met",
             f"{'':<40}" + "".join(f"{bus:>24}" for bus in buses)]
    for peer, (painted_goal, rss_goal) in GOALS.items():
        if peer not in results.programs:
            lines.append(f"{peer}: not installed")
            continue
        for what, goal in (("painted", painted_goal), ("peak RSS", rss_goal)):
            cells = []
            for bus in buses:
                value = ratio(bus, MONITOR, peer, what)
                cells.append(f"{value:.3f} <= {goal:.2f} {'yes' if value <= goal else 'NO'}")
            lines.append(f"{'  over ' + peer + ', ' + what:<40}" + "".join(f"{cell:>24}" for cell in cells))
            if peer != LABEL_FLOOR:
                cells = [f"{ratio(bus, LABEL_FLOOR, peer, what):.3f}" for bus in buses]
                lines.append(f"{'    the one-label floor itself':<40}" + "".join(f"{cell:>24}" for cell in cells))
    return lines


def windows_section(results):
    if not results.windows_zip:
        return ["Windows programs and libraries: not measured (scripts/bench --win32 builds the Windows packages "
                "and reads the zip)"]
    lines = [f"Windows programs and libraries as the zip holds them ({results.windows_zip}), unpacked",
             f"{'':<28}{'bytes':>10}{'goal':>10}{'ratio':>7}  file"]
    for name, file, size in results.windows_sizes:
        goal = GOAL_EXE_BYTES if name.endswith(".exe") else GOAL_DLL_BYTES
        lines.append(f"{name:<28}{size:>10}{goal:>10}{size / goal:>7.2f}  {file}")
    return lines


def tick_section(results):
    ticks = results.ticks
    bench = results.build / "bench"
    lines = [f"Ticks: {bench / 'vorlan_bench_tick'} (the handler, the 7 calls) and "
             f"{bench / 'vorlan_bench_window_tick'} (Form1's boxes), on the plug {results.plug}",
             f"{'':<46} {'unit':<6} {'tick':>12} {'7 calls':>12} {'ratio':>7}"]
    for name, unit, (value, reference), digits in (
            ("Instructions per tick (callgrind)", "instr", (ticks["handler"][0], ticks["bare"][0]), 1),
            ("  the same through Form1's Qt boxes", "instr", (ticks["window"][0], ticks["bare"][0]), 1),
            ("Heap allocations per tick, steady state", "", (ticks["handler"][1], ticks["bare"][1]), 0),
            ("  the same through Form1's Qt boxes", "", (ticks["window"][1], ticks["bare"][1]), 0)):
        ratio = f"{value / reference:.2f}" if reference else "-"
        lines.append(f"{name:<46} {unit:<6} {value:>12.{digits}f} {reference:>12.{digits}f} {ratio:>7}")
    return lines


FLOORS_NOTE = (
    "Floors: an empty Qt Widgets window of the same size and style with a 1 s timer that does nothing; "
    "the same with one label in the form's bold font; a plain Xlib window that wakes once a second; "
    "gtkterm and cutecom on a pty (cutecom with QT_XCB_GL_INTEGRATION=none, which spares its Qt 5 "
    "Mesa's GLX and LLVM on this GPU-less server). Painted: the last drawing on the screen (XDamage) before 0.25 s without any. "
    "Session bus: under dbus-run-session, as on a desktop. Every /dev/ttyS* is masked. "
    "A tick is LineMonitor::tick over check boxes in memory, or Timer1's timeout emitted on the real "
    "window (offscreen), against the seven library calls made directly through their addresses.")


def report(results):
    """The table, as lines, sections apart."""
    lines = [f"Vorlan benchmarks{' (smoke run)' if results.smoke else ''}"]
    for section in (files_section, startup_ratios_section, startup_times_section, wayland_section, held_section,
                    goals_section, windows_section, tick_section):
        lines += [""] + section(results)
    return lines + ["", FLOORS_NOTE]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, required=True, help="the build that holds the bench's programs")
    parser.add_argument("--packages", type=Path, required=True, help="the folder that scripts/package fills")
    parser.add_argument("--win32", action="store_true", help="also read the Windows zip")
    parser.add_argument("--smoke", action="store_true")
    arguments = parser.parse_args()
    results = measure(arguments.build, arguments.packages, arguments.smoke, arguments.win32)
    print("\n".join(report(results)))


if __name__ == "__main__":
    main()
