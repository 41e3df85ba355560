#pragma once

#include <functional>

// Whether this desktop has a credential store at all, running or started on
// demand: on Linux a Secret Service (GNOME Keyring, KeePassXC, ...) or KWallet
// on the session bus; on Windows always, the Credential Manager being part of
// it. Tells a keyring that refused from a machine that has none. Answers
// later, on the event loop, exactly once.
void findCredentialStore(std::function<void(bool present)> answer);
