#pragma once

#include "secretvault.h"

#include <chrono>

// SecretVault over the OS credential store (QtKeychain, service "TavrinVPN",
// never a plain-text fallback). A store that has not answered within the time
// limit counts as unavailable, so that a machine without a secret service (no
// D-Bus session, no keyring) cannot stall the caller; its late answer is ignored.
class KeychainVault : public SecretVault
{
public:
    // The store's load waits for the vault, and the splash screen routes 3 s
    // after start from what the store has loaded by then; this limit keeps the
    // load well inside that.
    explicit KeychainVault(std::chrono::milliseconds answerTimeLimit = std::chrono::milliseconds(1500));

    void read(const QString &name,
              std::function<void(ReadOutcome, const QString &value)> done) override;
    void write(const QString &name, const QString &value,
               std::function<void(bool stored)> done) override;
    void remove(const QString &name, std::function<void(bool removed)> done) override;

private:
    std::chrono::milliseconds m_answerTimeLimit;
};
