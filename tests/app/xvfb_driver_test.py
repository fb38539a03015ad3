#!/usr/bin/env python3
"""The flows' driver bounds its waits by the death of the programs they depend on, and says
what it waited for, how each program ended and what it wrote.

A stand-in openbox that fails at once must end the wait for the window manager at once (not
after the wait's time), with its exit status, its error output and its output (where
openbox writes its own complaints). A program that stays silent ends a wait for its line
after the wait's time, saying that it still runs; a program that ends while a flow waits
for something else ends that wait with its exit status.

Usage: xvfb_driver_test.py
Exits 77 (skipped) when Xvfb is missing.
"""
import os
import stat
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xvfb_flow  # noqa: E402  (the driver under test)

FAILING_OPENBOX = """#!/bin/sh
echo "Openbox-Message: a complaint on standard output"
echo "a complaint on standard error" >&2
exit 3
"""


class DriverTest(unittest.TestCase):
    def test_a_window_manager_that_fails_ends_the_wait_at_once_and_is_reported(self):
        with tempfile.TemporaryDirectory() as fake_bin:
            openbox = os.path.join(fake_bin, "openbox")
            with open(openbox, "w") as script:
                script.write(FAILING_OPENBOX)
            os.chmod(openbox, stat.S_IRWXU)
            path = os.environ["PATH"]
            os.environ["PATH"] = fake_bin + os.pathsep + path
            try:
                with xvfb_flow.Desktop() as desktop:
                    began = time.monotonic()
                    with self.assertRaises(xvfb_flow.ProgramEnded) as failure:
                        desktop.start_window_manager()
                    waited = time.monotonic() - began
            finally:
                os.environ["PATH"] = path
        text = str(failure.exception)
        self.assertLess(waited, xvfb_flow.WAIT_SECONDS, text)
        for part in ("openbox to manage the screen", "ended with exit status 3",
                     "a complaint on standard error", "a complaint on standard output",
                     "Xvfb"):
            self.assertIn(part, text)

    def test_a_silent_program_ends_the_wait_for_its_line_after_the_time(self):
        silent = xvfb_flow.Program(["sleep", "30"], name="the silent one", lines=True)
        try:
            with self.assertRaises(xvfb_flow.TimedOut) as failure:
                silent.expect("ready", what="its word", timeout=0.5)
        finally:
            silent.stop()
        text = str(failure.exception)
        self.assertIn("its word", text)
        self.assertIn("the silent one", text)
        self.assertIn("still runs", text)

    def test_a_program_that_ends_ends_a_wait_for_something_else(self):
        ending = xvfb_flow.Program(["sh", "-c", "echo going >&2; exit 5"], name="the helper")
        began = time.monotonic()
        try:
            with self.assertRaises(xvfb_flow.ProgramEnded) as failure:
                xvfb_flow.wait_for(lambda: False, "a window", timeout=60, watch=[ending])
        finally:
            ending.stop()
        self.assertLess(time.monotonic() - began, xvfb_flow.WAIT_SECONDS)
        text = str(failure.exception)
        for part in ("the helper ended while waiting for a window", "exit status 5", "going"):
            self.assertIn(part, text)


if __name__ == "__main__":
    xvfb_flow.arguments(__doc__)
    xvfb_flow.skip_unless_installed("Xvfb")
    unittest.main(verbosity=2)
