#!/usr/bin/python3
"""The client as a screen reader gets it. The real client runs on the test display with its
accessibility bridge on, and its screens are read from outside through the desktop's
accessibility bus (AT-SPI), the way Orca reads them: every control and text a user relies on
must be there with its role and name, and the tree must not loop.

Usage: tst_screenreader.py CLIENT [unittest options]
It runs itself on a private session bus; without an X display (DISPLAY) it is skipped.
"""

import os
import sys
import tempfile
import unittest

from accessible_tree import Sought, wait_for_tree
from client_profile import SIGNED_IN_WITH_SERVICE, ClientProfile
from private_buses import ProcessGroup, run_on_private_session_bus, start_accessibility_bus

SKIPPED = 77  # the test's SKIP_RETURN_CODE in CTest
# From the client's start: the splash shows for 3 seconds, then the bridge needs a moment.
SCREEN_TIMEOUT = 20

client_program = None  # set from the command line


class ScreenReaderView(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        folder = tempfile.TemporaryDirectory(prefix="tavrinvpn-screenreader-")
        cls.addClassCleanup(folder.cleanup)
        cls.folder = folder.name
        cls.processes = ProcessGroup()
        cls.addClassCleanup(cls.processes.end)  # runs first: cleanups run last-in first-out
        start_accessibility_bus(cls.processes, cls.folder)

    def read_screen(self, session_values, sought):
        """Starts the client with a fresh profile holding `session_values` and waits until
        every one of `sought` shows on its tree; fails with the tree read otherwise."""
        profile = ClientProfile(tempfile.mkdtemp(dir=self.folder), session_values)
        client = profile.start_client(self.processes, client_program)
        self.addCleanup(self.processes.stop, client)
        tree = wait_for_tree(client.pid,
                             # A tree read while the screen changes can pair a text's old
                             # name with its new state; a settled screen has neither gap.
                             lambda tree: (client.poll() is not None or tree.loops
                                           or not (tree.lacking(sought) or tree.nameless())),
                             SCREEN_TIMEOUT)
        seen = (f"\nWhat a screen reader got of the client:\n{tree.text()}\n"
                f"The client's output:\n{profile.log()}")
        if client.poll() is not None:
            self.fail(f"The client ended with code {client.returncode}.{seen}")
        if not tree.elements:
            self.fail(f"The client never appeared on the accessibility bus.{seen}")
        if tree.loops:
            self.fail("The tree loops: below the application root it comes back to "
                      + ", ".join(f"{loop.role} {loop.name!r}" for loop in tree.loops)
                      + f", so a screen reader never gets out of it.{seen}")
        lacking = tree.lacking(sought)
        if lacking:
            self.fail(f"A screen reader does not get: {', '.join(map(str, lacking))}.{seen}")
        nameless = tree.nameless()
        if nameless:
            self.fail("A screen reader reads these as nothing: "
                      + ", ".join(element.role for element in nameless) + f".{seen}")

    def test_sign_in_screen(self):
        self.read_screen(None, [
            Sought("text", name="Enter your email"),
            # Qt 6.4's bridge blanks a password field's name and hands over its hint as the
            # description.
            Sought("password text", description="Enter your password"),
            Sought("push button", name="Show password"),
            Sought("push button", name="Login"),
            Sought("label", name="or connect with"),
            Sought("push button", name="Google"),
            Sought("push button", name="Apple"),
            Sought("link", name="Sign Up"),
            Sought("link", name="Forgot Password"),
            Sought("link", name="Privacy Policy"),
            Sought("link", name="Terms of Service"),
        ])

    def test_connection_screen_after_a_failed_load(self):
        # The provider is a closed port, so the service never loads; the screen is still
        # there to be read, and after the second failure it offers to try again.
        self.read_screen(SIGNED_IN_WITH_SERVICE, [
            Sought("push button", name="Retry"),
            Sought("label", name="Connected Time"),
            # The client runs in the machine's process table: an OpenVPN of someone else's
            # found running shows the button as connected.
            Sought("push button", name=("Tap to Connect", "Tap to Disconnect")),
            Sought("push button", name="Choose a server"),
            Sought("label", name="Recent Location"),
            Sought("push button", name="Recent Location"),
            Sought("label", name="Smart Location"),
            Sought("push button", name="Smart Location"),
        ])


def main():
    global client_program
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    if not os.environ.get("DISPLAY"):
        print("Skipped: no X display (DISPLAY) to show the client on.")
        sys.exit(SKIPPED)
    run_on_private_session_bus()
    client_program = sys.argv[1]
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]])


if __name__ == "__main__":
    main()
