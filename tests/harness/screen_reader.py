"""A real screen reader for tests: Orca on the display of an XSession, on a
private session bus (the caller runs under dbus-run-session), with the
accessibility bus launched for it and speech-dispatcher writing each
utterance to a file instead of a sound card. All its settings live in a
private HOME and XDG_CONFIG_HOME.

speech-dispatcher is started here and asked until it answers before Orca
starts: left to autospawn, it races Orca's first connect, and Orca then
stays silent for good."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
GENERIC_MODULE = "/usr/lib/speech-dispatcher-modules/sd_generic"
TOOLS = ("orca", "speech-dispatcher", "spd-say", BUS_LAUNCHER, GENERIC_MODULE)


def missing():
    """What this machine lacks to run Orca, or None."""
    absent = [tool for tool in TOOLS if shutil.which(tool) is None and not os.access(tool, os.X_OK)]
    if absent:
        return "not installed: " + ", ".join(absent) + " (scripts/install-deps test installs them)"
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        return "no private session bus (run under dbus-run-session)"
    return None


# One utterance per line; each ends in a separator that no spoken text holds.
SEPARATOR = "\x1e"


def speechd_files(home, spoken):
    config = Path(home) / "config" / "speech-dispatcher"
    (config / "modules").mkdir(parents=True)
    (config / "modules" / "capture.conf").write_text(
        f'GenericExecuteSynth "printf %s \\"$DATA\\" >> {spoken}; printf \'{SEPARATOR}\' >> {spoken}"\n'
        'GenericCmdDependency "printf"\n'
        'AddVoice "en" "MALE1" "capture"\n'
        'GenericLanguage "en" "en" "utf-8"\n')
    (config / "speechd.conf").write_text(
        'AddModule "capture" "sd_generic" "capture.conf"\n'
        'DefaultModule capture\n'
        'DefaultLanguage "en"\n'
        'LogLevel 1\n'
        'AudioOutputMethod "libao"\n')
    return config


class ScreenReader:
    """Starts the accessibility bus at once, Orca when `start_orca()` is
    called. `spoken()` gives what Orca has said so far, one utterance per
    item."""

    def __init__(self, session):
        self.session = session
        self._home = tempfile.TemporaryDirectory(prefix="orca-")
        home = self._home.name
        self._spoken = Path(home) / "spoken"
        self._spoken.write_text("")
        speechd_files(home, self._spoken)
        self.debug_file = Path(home) / "orca-debug.out"
        self.env = dict(session.env, HOME=home, XDG_CONFIG_HOME=str(Path(home) / "config"),
                        XDG_DATA_HOME=str(Path(home) / "data"), XDG_CACHE_HOME=str(Path(home) / "cache"),
                        LANG="C.UTF-8", LC_ALL="C.UTF-8",
                        # Orca turns accessibility on, which the bus launcher
                        # keeps in GSettings: in memory, not in the user's dconf.
                        GSETTINGS_BACKEND="memory")
        self.env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
        self._processes = []
        self.orca = None
        try:
            # Process groups of their own: what they start outlives them otherwise.
            self._start([BUS_LAUNCHER, "--launch-immediately"])
            self._wait_bus()
            self._start(["speech-dispatcher", "-s", "-t", "0"])
            self._wait(lambda: subprocess.run(["spd-say", "-w", "-o", "capture", " "], env=self.env,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                              timeout=30).returncode == 0, 60, "speech-dispatcher to answer")
            self._wait(lambda: self._spoken.read_text() != "", 30, "the first utterance reaching the file")
        except BaseException:
            self.close()
            raise
        self._spoken.write_text("")

    def _start(self, command, output=subprocess.DEVNULL):
        process = subprocess.Popen(command, env=self.env, start_new_session=True, stdout=output, stderr=output)
        self._processes.append(process)
        return process

    @staticmethod
    def _wait(condition, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            try:
                if condition():
                    return
            except subprocess.TimeoutExpired:
                pass
            if time.monotonic() > deadline:
                raise TimeoutError(f"timed out waiting for {what}")
            time.sleep(0.1)

    def _wait_bus(self):
        def registered():
            names = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"],
                                   env=self.env, capture_output=True, text=True).stdout
            return '"org.a11y.Bus"' in names

        self._wait(registered, 30, "the accessibility bus")

    def start_orca(self, timeout=90):
        """Starts Orca and waits until it has spoken its greeting, the sign
        that it listens.

        Orca refuses to start beside another process named "orca" of the
        same user (another test's, a desktop's), and its --replace would
        kill every such process, whoever started it. As root it runs in a
        PID namespace of its own, where it sees no other; otherwise a test
        beside another Orca skips, saying so."""
        output = Path(self._home.name) / "orca-output"
        alone = ["unshare", "--pid", "--fork", "--mount", "--mount-proc"] if os.geteuid() == 0 else []
        with open(output, "w") as file:
            self.orca = self._start(alone + ["orca", "--debug-file", str(self.debug_file)], file)

        def started():
            if self.orca.poll() is not None:
                said = output.read_text().strip()
                if "already running" in said:
                    raise unittest.SkipTest(f"another Orca runs for this user: {said}")
                raise RuntimeError(f"Orca ended with {self.orca.returncode}: {said}")
            return self.spoken()

        self._wait(started, timeout, "Orca's first words")

    def spoken(self):
        return [text.strip() for text in self._spoken.read_text(errors="replace").split(SEPARATOR) if text.strip()]

    def clear(self):
        """Forgets what was said so far: `spoken()` then starts afresh."""
        self._spoken.write_text("")

    def wait_spoken(self, condition, timeout, what):
        """Waits until `condition(spoken())` holds; raises with all that was
        said on a timeout."""
        deadline = time.monotonic() + timeout
        while not condition(self.spoken()):
            if time.monotonic() > deadline:
                raise TimeoutError(f"timed out waiting for {what}; Orca said {self.spoken()!r}")
            time.sleep(0.1)
        return self.spoken()

    def close(self):
        for process in reversed(self._processes):
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        self._processes.clear()
        self._home.cleanup()
