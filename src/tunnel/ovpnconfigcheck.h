#pragma once

#include <QString>

// The ovpn text of a server comes from the network. Before it is written for
// OpenVPN to run, it is read the way OpenVPN 2.6 reads a configuration file
// (lines, comments, quoting, inline blocks, <connection> blocks) and
// accepted only when every option is one a provider's client profile
// legitimately uses, with arguments that name no file on this computer and
// run no program (the list and its reasons: ovpnconfigcheck.cpp). An empty
// profile is refused too: OpenVPN would have nothing to connect to. Text
// that OpenVPN might read differently from this check (an unclosed quote or block, a line too
// long to be read whole) is refused as well.
namespace OvpnConfigCheck {

struct Verdict
{
    // Empty when the configuration may be run unchanged; otherwise one
    // sentence for the user that says why it was refused and names the
    // offending option, never its arguments.
    QString refusal;
    // The verbosity the configuration asks for (its last "verb"), OpenVPN's
    // default 1 without one.
    int verbosity = 1;
};

// The text is checked as its UTF-8 encoding, which is what must be written
// to the file.
Verdict check(const QString &ovpnText);

} // namespace OvpnConfigCheck
