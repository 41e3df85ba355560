#pragma once

#include <QString>
#include <QStringList>

// The ovpn text of a server comes from the network. Before it is written for
// OpenVPN to run, it is read the way OpenVPN 2.6 reads a configuration file
// (lines, comments, quoting, inline blocks, <connection> blocks) and each
// option is ruled on (OvpnOptionRules): what a provider's client profile
// legitimately uses passes, lines that only do what the client does anyway
// or cannot matter on Linux are taken out of what OpenVPN gets, and anything
// that could run a program, load code, use a file of this computer, listen
// for connections or leave the client's control refuses the profile. An
// empty profile is refused too: OpenVPN would have nothing to connect to;
// so is one of more remote options than OvpnRemotes::mostRemotes.
// Text that OpenVPN might read differently from this check (an unclosed
// quote or block, a line too long to be read whole) is refused as well.
namespace OvpnConfigCheck {

struct Verdict
{
    // Empty when the configuration may be run; otherwise one sentence for
    // the user that says why it was refused and names the offending option,
    // never its arguments.
    QString refusal;
    // What OpenVPN is given: the text with every line taken out left blank
    // (so that OpenVPN's line numbers are still the profile's), or the text
    // as it came when nothing was taken out. Empty when refused.
    QString runnable;
    // One sentence for the console for each option taken out (once however
    // often it came): its name and why, never its arguments.
    QStringList takenOut;
    // The verbosity the runnable text asks for (its last "verb"), OpenVPN's
    // default 1 without one.
    int verbosity = 1;
};

// The text is checked as its UTF-8 encoding, which is what must be written
// to the file.
Verdict check(const QString &ovpnText);

} // namespace OvpnConfigCheck
