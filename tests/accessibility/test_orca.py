"""What a blind user hears: the real screen reader, Orca, reading the real
ostrel1 under Xvfb and openbox, its speech captured word for word through
speech-dispatcher (harness/screen_reader.py). A scripted Port library takes
the input lines where each case needs them, and the test waits for the
program's ticks and for the words, never for a fixed time.

Skips, saying why, where Orca, speech-dispatcher or the accessibility bus
is not installed."""

import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from harness.screen_reader import ScreenReader, missing
from harness.xsession import XSession, wait_for

BIN = os.environ["VORLAN_BIN"]
SCRIPTED = os.environ["VORLAN_SCRIPTED"]  # the folder of the scripted libPort.so
# Generous: Orca on a loaded machine takes seconds to start and to speak.
SPEECH = 30

INPUT = "Shows the {} line, refreshed every second. Grayed while the line is unknown."
OUTPUT = "Checked turns the {} line on, unchecked turns it off."
# The boxes in keyboard order, from the first focus on; what Orca says of each.
TAB_ORDER = [("TXD", OUTPUT), ("DTR", OUTPUT), ("RTS", OUTPUT), ("RI", INPUT), ("CTS", INPUT), ("DSR", INPUT),
             ("DCD", INPUT)]


def sentences(text):
    """The utterances Orca makes of a text: one per sentence."""
    return re.split(r"(?<=\.) ", text)


def skip_reason():
    reason = missing()
    if reason:
        print(f"skipped: {reason}", file=sys.stderr)
    return reason


class OrcaCase(unittest.TestCase):
    """One display, one Orca and one ostrel1 for the tests of a class."""

    orca_first = True

    @classmethod
    def setUpClass(cls):
        reason = skip_reason()
        if reason:
            raise unittest.SkipTest(reason)
        cls.x = XSession().__enter__()
        cls.reader = None
        cls.program = None
        try:
            cls.reader = ScreenReader(cls.x)
            cls.folder = tempfile.TemporaryDirectory(prefix="orca-lines-")
            cls.lines = Path(cls.folder.name) / "lines"
            cls.lines.write_text("")
            if cls.orca_first:
                cls.reader.start_orca()
            env = dict(cls.reader.env, LD_LIBRARY_PATH=SCRIPTED, PORT_LINES=str(cls.lines))
            cls.program = subprocess.Popen([os.path.join(BIN, "ostrel1")], env=env)
            cls.x.wait_window("Vorlan", pid=cls.program.pid)
            if not cls.orca_first:
                cls.wait_ticks(2)
                cls.reader.start_orca()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.program:
            cls.program.kill()
            cls.program.wait()
        if cls.reader:
            cls.reader.close()
        cls.x.__exit__(None, None, None)

    @classmethod
    def ticks(cls):
        ticks = Path(str(cls.lines) + ".ticks")
        return len(ticks.read_text().splitlines()) if ticks.exists() else 0

    @classmethod
    def wait_ticks(cls, count):
        """Waits until the program has read the lines `count` more times."""
        target = cls.ticks() + count
        wait_for(lambda: cls.ticks() >= target, 10 + 2 * count, f"{count} ticks")

    def set_lines(self, **states):
        """The inputs from the next tick on: 0 off, 1 on, 2 unknown."""
        self.lines.write_text(" ".join(f"{line}={state}" for line, state in states.items()))

    def hear(self, *utterances, action=None):
        """Does `action` and waits until Orca has said `utterances`, in this
        order; what it said from the action on."""
        self.reader.clear()
        if action:
            action()

        def said(spoken):
            it = iter(spoken)
            return all(any(text == heard for heard in it) for text in utterances)

        return self.reader.wait_spoken(said, SPEECH, " then ".join(map(repr, utterances)))

    def tab(self):
        self.x.key("Tab")


class OrcaStartedFirst(OrcaCase):
    """Orca runs, then the program starts. The tests run in name order, each
    from where the last left the focus."""

    def test_1_the_window_is_a_frame_and_the_first_box_has_the_focus(self):
        spoken = self.reader.wait_spoken(lambda s: "TXD check box not checked." in s, SPEECH, "the first box")
        self.assertIn("Vorlan frame.", spoken)

    def test_2_each_box_says_its_name_state_and_what_it_does_without_punctuation_read_out(self):
        self.set_lines()
        everything = []
        for line, description in TAB_ORDER[1:]:
            everything += self.hear(f"{line} check box not checked.", *sentences(description.format(line)),
                                    action=self.tab)
        # At Orca's default punctuation level a ";" is read out as "semi".
        self.assertEqual([text for text in everything if ";" in text], [])
        # Round to RI, the box before CTS.
        self.hear("RI check box not checked.", action=lambda: [self.tab() for _ in TAB_ORDER[:4]])

    def test_3_a_change_away_from_the_focus_is_announced_naming_the_line(self):
        for state, words in ((1, "DSR on"), (0, "DSR off"), (2, "DSR unknown"), (0, "DSR off")):
            spoken = self.hear(f"notification {words}.", action=lambda: self.set_lines(DSR=state))
            self.assertEqual([text for text in spoken if "DSR" in text], [f"notification {words}."], spoken)

    def test_4_refreshes_that_change_nothing_say_nothing(self):
        self.set_lines(DSR=0)
        self.wait_ticks(2)
        self.reader.clear()
        self.wait_ticks(3)
        self.assertEqual(self.reader.spoken(), [])

    def test_5_the_focused_box_says_its_new_state_and_is_not_announced_twice(self):
        self.hear("CTS check box not checked.", action=self.tab)
        spoken = []
        for state, words in ((1, "checked"), (2, "partially checked"), (1, "checked"), (0, "not checked")):
            spoken += self.hear(words, action=lambda: self.set_lines(CTS=state))
        self.assertEqual([text for text in spoken if "notification" in text], [], spoken)
        self.assertNotIn("not checked", spoken[:-1], spoken)

    def test_6_a_grayed_box_is_partially_checked_when_tabbed_onto(self):
        self.hear("notification DSR unknown.", action=lambda: self.set_lines(DSR=2))
        spoken = self.hear("DSR check box partially checked.", *sentences(INPUT.format("DSR")), action=self.tab)
        self.assertEqual([text for text in spoken if text.startswith("DSR check box")],
                         ["DSR check box partially checked."], spoken)


    def test_7_a_change_between_two_refreshes_is_announced_with_the_port_condition(self):
        # The box shows DCD as it was; only the port's condition tells.
        status = Path(f"{self.lines}.status")
        self.addCleanup(status.unlink, missing_ok=True)
        self.set_lines(DSR=2)
        self.wait_ticks(2)
        self.hear("notification COM1 is open, DCD dropped and came back once since the last refresh.",
                  action=lambda: status.write_text("COM1 is open; DCD dropped and came back once since the last refresh"))

class OrcaStartedLater(OrcaCase):
    """The program runs first, with no screen reader and no
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON; Orca starts later."""

    orca_first = False

    def test_1_the_window_is_read_as_soon_as_orca_starts(self):
        spoken = self.reader.wait_spoken(lambda s: "TXD check box not checked." in s, SPEECH, "the first box")
        self.assertIn("Vorlan frame.", spoken)

    def test_2_changes_are_announced_after_it(self):
        self.hear("notification RI on.", action=lambda: self.set_lines(RI=1))


if __name__ == "__main__":
    unittest.main(verbosity=2)
