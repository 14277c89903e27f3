"""What the end-to-end tests, the demo and the bench share: a private X
session (xsession), the wine session (wine), the loopback plug's call record
(calls), the test case whose tests share one session (case), the
launchers that start a program natively or under wine (launchers), ptys
for the serial tests, in a private devpts instance too (ptys), the one
way to wait for a condition (waiting), the contrast of text on a
screenshot (contrast), running a program with every /dev/ttyS* masked
(serial_mask), the window's design as the build wrote it (design), and
Orca with its speech written to a file (screen_reader).

Reached through PYTHONPATH naming the tests folder: ctest sets it for the
tests, and scripts/run and scripts/bench for the demo and the bench."""
