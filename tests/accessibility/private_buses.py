"""Private desktop buses for reading the client from outside: the reader runs again on a
session bus of its own (dbus-run-session) and starts the accessibility bus and the client in
one process group that it ends as a whole, so nothing it started outlives it."""

import ctypes
import os
import signal
import subprocess
import sys
import time

from gi.repository import Gio, GLib

# Set in the environment once the test runs on its own session bus.
_ON_PRIVATE_BUS = "TAVRINVPN_A11Y_ON_PRIVATE_BUS"
_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def run_on_private_session_bus():
    """Replaces this process by itself under dbus-run-session, unless it already runs there.
    dbus-run-session ends its bus when the test ends."""
    if os.environ.get(_ON_PRIVATE_BUS):
        return
    os.environ[_ON_PRIVATE_BUS] = "1"
    os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv])


class ProcessGroup:
    """Programs started in one new process group. `end` stops every process of the group,
    also those the programs started themselves (the accessibility bus's own daemon, the
    registry that daemon starts), and waits until they are gone."""

    def __init__(self):
        # Orphaned descendants become this process's children, so they can be waited for
        # instead of lingering as zombies of a slow init.
        PR_SET_CHILD_SUBREAPER = 36
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
        self._group = None
        self._processes = []

    def start(self, args, env=None, output=subprocess.DEVNULL):
        process = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=output,
                                   stderr=subprocess.STDOUT,
                                   process_group=0 if self._group is None else self._group)
        if self._group is None:
            self._group = process.pid
        self._processes.append(process)
        return process

    @staticmethod
    def stop(process):
        """Ends one program of the group and waits for it."""
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    def end(self):
        if self._group is None:
            return
        self._signal(signal.SIGTERM)
        if not self._wait_until_gone(5):
            self._signal(signal.SIGKILL)
            self._wait_until_gone(5)
        for process in self._processes:
            process.poll()  # lets Popen note the exit it may have missed

    def _signal(self, number):
        try:
            os.killpg(self._group, number)
        except ProcessLookupError:
            pass

    def _wait_until_gone(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            _reap_exited_children()
            try:
                os.killpg(self._group, 0)
            except ProcessLookupError:
                return True
            time.sleep(0.05)
        return False


def _reap_exited_children():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def start_accessibility_bus(group, folder, timeout=10):
    """Starts the desktop's accessibility bus on the current session bus and makes this
    process read accessible trees there. Its socket goes below `folder`, so runs on the same
    display never share one."""
    runtime_dir = os.path.join(folder, "accessibility-bus")
    os.mkdir(runtime_dir, 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime_dir)
    launcher = group.start([_BUS_LAUNCHER, "--launch-immediately"], env=env)
    session_bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    deadline = time.monotonic() + timeout
    while True:
        try:
            answer = session_bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                           "GetAddress", None, GLib.VariantType("(s)"),
                                           Gio.DBusCallFlags.NO_AUTO_START, 1000, None)
            break
        except GLib.Error as error:
            if launcher.poll() is not None:
                raise RuntimeError(f"{_BUS_LAUNCHER} ended with code {launcher.returncode}")
            if time.monotonic() > deadline:
                raise RuntimeError(f"the accessibility bus gave no address: {error.message}")
            time.sleep(0.1)
    # The AT-SPI library would first take the bus named on the display's root window, which
    # on a desktop is the desktop's own.
    os.environ["AT_SPI_BUS_ADDRESS"] = answer.unpack()[0]
