"""A private profile for one run of the real client: its own configuration and runtime
folders, a provider configuration (by default one whose addresses are a closed loopback
port), no credential store, and optionally a session store that is already signed in."""

import json
import os
import pathlib

# A signed-in session whose service is known: the client opens its connection screen at start.
SIGNED_IN_WITH_SERVICE = {"accesstoken": "t", "userid": "7", "serviceid": "57"}

# Google's and Apple's sign-in parties at a closed loopback port, never the real ones.
CLOSED_SOCIAL_SIGN_IN = (
    "GOOGLE_AUTH_URL=http://127.0.0.1:9/google/auth\nGOOGLE_TOKEN_URL=http://127.0.0.1:9/google/token\n"
    "GOOGLE_PEOPLE_API_URL=http://127.0.0.1:9/google/\nAPPLE_SIGNIN_URL=http://127.0.0.1:9/apple\n"
)

# Nothing listens on port 9 of the loopback address: every provider request fails at once.
CLOSED_PROVIDER = "BASEURL=https://127.0.0.1:9\nBASEURL_API=http://127.0.0.1:9/api\n" + CLOSED_SOCIAL_SIGN_IN


class ClientProfile:
    def __init__(self, folder, session_values=None, provider=CLOSED_PROVIDER):
        self.folder = pathlib.Path(folder)
        self.config_home = self.folder / "config"
        self.runtime_dir = self.folder / "runtime"
        self.env_file = self.folder / "provider.env"
        self.log_file = self.folder / "client.log"
        self.config_home.mkdir(parents=True)
        self.runtime_dir.mkdir(mode=0o700)
        self.env_file.write_text(provider)
        if session_values is not None:
            self._write_session_store(session_values)

    def _write_session_store(self, values):
        store_folder = self.config_home / "tavrinvpn"
        store_folder.mkdir(mode=0o700)
        store = store_folder / "session.json"
        document = {"format": "tavrinvpn-session", "version": 1, "values": values}
        descriptor = os.open(store, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(descriptor, "w") as file:
            json.dump(document, file)

    def environment(self):
        """The client's environment: this profile, the accessibility bridge switched on, the
        software renderer. The bridge finds the accessibility bus through the session bus: with
        AT_SPI_BUS_ADDRESS set, Qt 6.4's bridge never comes up on the bus."""
        environment = dict(os.environ,
                           XDG_CONFIG_HOME=str(self.config_home),
                           XDG_RUNTIME_DIR=str(self.runtime_dir),
                           TAVRINVPN_KEYCHAIN="off",
                           TAVRINVPN_ENV_FILE=str(self.env_file),
                           QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                           QT_QPA_PLATFORM="xcb",
                           QT_QUICK_BACKEND="software")
        environment.pop("AT_SPI_BUS_ADDRESS", None)
        return environment

    def start_client(self, group, client):
        """Starts the `client` program with this profile in the process `group`; its output
        goes to the profile's log."""
        with open(self.log_file, "wb") as log:
            return group.start([client], env=self.environment(), output=log)

    def log(self):
        try:
            return self.log_file.read_text(errors="replace")
        except FileNotFoundError:
            return ""
