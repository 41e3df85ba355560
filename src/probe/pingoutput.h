#pragma once

#include <QString>

#include <optional>

// One thing a ping run reports, in the order the ping program prints it.
struct PingEvent
{
    enum class Kind {
        Reply, // an echo answer; roundTripMs holds its time
        Timeout, // an echo request that got no answer in time
        Error, // unresolvable name, unreachable destination, general failure
        Summary, // requests sent and answers received; the last event of a run
    };

    Kind kind = Kind::Summary;
    // Whole milliseconds, fraction cut off; an answer under 1 ms counts as 1.
    int roundTripMs = 0;
};

// Reads one line (standard output or standard error) of iputils ping run
// with -O; lines that report nothing (the header, the rtt statistics, blank
// lines) give no event.
std::optional<PingEvent> parseIputilsLine(const QString &line);

// The round-trip time of a reply from the number the program printed after
// "time=" or "time<" ("<" means below that many milliseconds).
int roundTripMilliseconds(const QString &number, bool below);
