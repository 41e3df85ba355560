#pragma once

#include "secretvault.h"

#include <chrono>

// SecretVault over the desktop's credential store (QtKeychain, service
// "TavrinVPN", never a plain-text fallback). On Linux QtKeychain reaches it
// over the session bus: the Secret Service through libsecret, or KWallet.
//
// A failure counts as NoStore only where the desktop has no credential store
// at all (QtKeychain found no backend, or none is on the session bus);
// everything else a store says or fails to say is Refused.
class KeychainVault : public SecretVault
{
public:
    // A store that has not answered within `answerTimeLimit` counts as Refused
    // and its late answer is ignored. libsecret already gives up on a store
    // that leaves a single call unanswered for the D-Bus default of 25 s; what
    // it waits for without end is a person at the keyring's unlock prompt, and
    // so does QtKeychain with KWallet. Two minutes leaves time to type the
    // keyring password, and to type it again, while a prompt left open, or a
    // store that hangs, does not hold the client (its splash screen waits for
    // the store's answer) for ever.
    explicit KeychainVault(std::chrono::milliseconds answerTimeLimit = std::chrono::minutes(2));

    void read(const QString &name,
              std::function<void(ReadOutcome, const QString &value)> done) override;
    void write(const QString &name, const QString &value,
               std::function<void(Outcome)> done) override;
    void remove(const QString &name, std::function<void(Outcome)> done) override;

private:
    std::chrono::milliseconds m_answerTimeLimit;
};
