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

from accessible_tree import Sought, press, wait_for_tree
from client_profile import CLOSED_PROVIDER, SIGNED_IN_WITH_SERVICE, ClientProfile
from private_buses import ProcessGroup, run_on_private_session_bus, start_accessibility_bus
from scripted_provider import ScriptedProvider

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

    def start_client(self, session_values, provider=CLOSED_PROVIDER):
        """Starts the client with a fresh profile holding `session_values`."""
        profile = ClientProfile(tempfile.mkdtemp(dir=self.folder), session_values, provider)
        client = profile.start_client(self.processes, client_program)
        self.addCleanup(self.processes.stop, client)
        return client, profile

    def read_screen(self, session_values, sought):
        """Starts the client and reads its first screen (see expect_screen)."""
        client, profile = self.start_client(session_values)
        self.expect_screen(client, profile, sought)

    def expect_screen(self, client, profile, sought):
        """Waits until every one of `sought` shows on the client's tree; fails with the tree
        read otherwise, or when something shown has no name."""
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

    def press(self, client, sought):
        self.assertTrue(press(client.pid, sought), f"Nothing to press: {sought}")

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
            Sought("push button", name="More options"),
        ])

    def test_choosing_a_server_the_menu_and_the_settings(self):
        # Pressed as a screen reader user presses: through each control's own action.
        provider = ScriptedProvider()
        self.addCleanup(provider.close)
        client, profile = self.start_client(SIGNED_IN_WITH_SERVICE, provider.configuration())
        self.expect_screen(client, profile, [
            Sought("push button", name="Choose a server", description="Frankfurt 1, 127.0.0.11")])

        self.press(client, Sought("push button", name="Choose a server"))
        self.expect_screen(client, profile, [
            Sought("label", name="Servers List"),
            Sought("push button", name="Back"),
            Sought("text", name="Search server"),
            Sought("label", name="Germany"),
            Sought("label", name="2 Locations"),
            Sought("label", name="Netherlands"),
            Sought("label", name="1 Locations"),
            Sought("image", name="Flag of Germany"),
            Sought("image", name="Very good connection"),
            Sought("push button", name="Connect", description="Germany, 2 Locations"),
            Sought("push button", name="More options"),
        ])

        self.press(client, Sought("push button", name="Connect", description="Germany, 2 Locations"))
        self.expect_screen(client, profile, [
            Sought("label", name="Frankfurt 1"),
            Sought("label", name="127.0.0.13"),
            Sought("push button", name="Connect", description="Frankfurt 2, 127.0.0.13"),
        ])

        self.press(client, Sought("push button", name="More options"))
        self.expect_screen(client, profile, [
            Sought("menu item", name="Setting"),
            Sought("menu item", name="Refresh Servers"),
            Sought("menu item", name="Logout"),
        ])
        self.press(client, Sought("menu item", name="Setting"))
        self.expect_screen(client, profile, [
            Sought("label", name="Settings"),
            Sought("heading", name="Account Details"),
            Sought("label", name="Email ID"),
            Sought("push button", name="Manage Services", description="Family Plan"),
            Sought("label", name="1/5"),
            Sought("label", name="2031-01-15"),
            Sought("label", name="remains"),
            Sought("heading", name="VPN Settings"),
            Sought("label", name="Automatic"),
            Sought("heading", name="App Informations"),
            Sought("push button", name="Terms of Service"),
            Sought("push button", name="Privacy Policy"),
            Sought("check box", name="Dark theme"),
            Sought("label", name="    1.0.0"),
        ])

        self.press(client, Sought("push button", name="More options"))
        self.expect_screen(client, profile, [Sought("menu item", name="Logout")])
        self.press(client, Sought("menu item", name="Logout"))
        # The logout's stop would end every OpenVPN of this user on the machine: the dialog
        # is read and answered "Cancel".
        self.expect_screen(client, profile, [
            Sought("dialog", name="Logout", description="Are you sure you want to logout?"),
            Sought("push button", name="Cancel"),
            Sought("push button", name="Logout"),
        ])
        self.press(client, Sought("push button", name="Cancel"))
        self.expect_screen(client, profile, [Sought("label", name="Settings")])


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
