#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <sys/types.h>

// How the service was started: its command line, read once.
struct HelperOptions
{
    QString openvpnProgram;  // the OpenVPN that every run uses
    QString stateFolder;     // where the run folders go (root-only)
    gid_t trustedGroup = 0;  // members may use the helper
    QString trustedGroupName; // as users know it: the group's name, or its number when it has none
    // How long a start's lookups of its server names may take as a whole.
    // Longer than glibc's resolver takes to give up on a name by default (5
    // seconds for each of 2 attempts at each of up to 3 servers), so that a
    // slow resolver's own answer, or failure, comes first.
    std::chrono::seconds lookupDeadline{30};
    // How long a block of traffic outside the tunnel that no run keeps (a
    // stop with keepBlocking, a run that ended by itself) waits for a start
    // of its user. Three minutes: the client's own starts under a kept block
    // come within its waits (a server switch's 5 seconds, a minute for a
    // restarting tunnel), and a person who reads "connection lost" has time
    // to tap Connect again; a client that is gone keeps the computer off
    // the network no longer than that.
    int keptBlockSeconds = 180;

    // The options of `arguments` (the program name first); nullopt with
    // `error` set when an option is malformed or names no group.
    static std::optional<HelperOptions> parse(const QStringList &arguments, QString *error);
};
