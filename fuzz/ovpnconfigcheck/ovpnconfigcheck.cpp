// A server's profile as the client checks it before OpenVPN may run it
// (OvpnConfigCheck), and as the helper puts the addresses of its server
// names in their place (OvpnRemotes). The input is the profile's text, UTF-8.

#include "fuzzcheck.h"
#include "fuzztargets.h"
#include "tunnel/ovpnconfigcheck.h"
#include "tunnel/ovpnremotes.h"

#include <QRegularExpression>

namespace {

// Every refusal the check can give: one sentence that names a line, or a
// reason and the option in a plain name; never the profile's other text.
const QRegularExpression &refusalSentence()
{
    static const QRegularExpression sentence(QStringLiteral(
        "^(?:This server's configuration was refused: "
        "(?:line [1-9][0-9]* (?:contains a null character|is longer than OpenVPN accepts"
        "|has a quote that is never closed|has a backslash OpenVPN does not accept)"
        "|the block that starts on line [1-9][0-9]* is never closed"
        "|it is empty|it holds nothing but options this app takes out"
        "|it (?:asks OpenVPN to run a program|asks OpenVPN to use files or keys on this computer"
        "|asks OpenVPN to change the environment of the programs it runs|uses an option this app does not allow)"
        " \\((?:[a-z0-9][a-z0-9-]{0,39}|an option of an unknown name)\\))"
        "|This server's configuration is incomplete: for [a-z0-9][a-z0-9-]{0,39} it names a file where its "
        "content belongs)\\.$"));
    return sentence;
}

// Each line taken out is named by its option alone.
const QRegularExpression &takenOutSentence()
{
    static const QRegularExpression sentence(
        QStringLiteral("^Taken out of the server's configuration: (?:[a-z0-9][a-z0-9-]{0,39}|an option of an "
                       "unknown name) \\([^()\\n]+\\)\\.$"));
    return sentence;
}

} // namespace

void FuzzTargets::ovpnConfigCheck(QByteArrayView input)
{
    const QString profile = QString::fromUtf8(input);
    const OvpnConfigCheck::Verdict verdict = OvpnConfigCheck::check(profile);
    if (!verdict.refusal.isEmpty()) {
        FUZZ_CHECK(refusalSentence().match(verdict.refusal).hasMatch());
        // The line it names is one of the profile's.
        static const QRegularExpression lineNumber(QStringLiteral("line ([0-9]+)"));
        if (const QRegularExpressionMatch named = lineNumber.match(verdict.refusal); named.hasMatch())
            FUZZ_CHECK(named.captured(1).toLongLong() <= profile.count(u'\n') + 1);
        return;
    }
    // What is run is what was checked: no NUL cuts a line short, and every
    // line fits OpenVPN's line buffer.
    const QByteArray written = verdict.runnable.toUtf8();
    FUZZ_CHECK(!written.contains('\0'));
    for (QByteArrayView line : written.split('\n'))
        FUZZ_CHECK(line.size() <= 254);
    FUZZ_CHECK(verdict.verbosity >= 0);
    for (const QString &line : verdict.takenOut)
        FUZZ_CHECK(takenOutSentence().match(line).hasMatch());
    // Nothing is taken out of what OpenVPN gets unless named; a line taken
    // out leaves a blank one, or what it set that must stay, so that
    // OpenVPN's line numbers stay the profile's; and what OpenVPN gets
    // passes again as it is, asking for the same verbosity.
    FUZZ_CHECK(verdict.takenOut.isEmpty() == (verdict.runnable == profile));
    if (!verdict.takenOut.isEmpty()) {
        QByteArrayList before = profile.toUtf8().split('\n');
        if (before.first().startsWith("\xEF\xBB\xBF"))
            before.first().remove(0, 3);
        const QByteArrayList after = written.split('\n');
        FUZZ_CHECK(after.size() == before.size());
        static const QByteArrayList replacements = {"", "dev tun", "dev tap", "key-direction 0", "key-direction 1"};
        for (qsizetype line = 0; line < after.size(); ++line)
            FUZZ_CHECK(after[line] == before[line] || replacements.contains(after[line]));
    }
    const OvpnConfigCheck::Verdict again = OvpnConfigCheck::check(verdict.runnable);
    FUZZ_CHECK(again.refusal.isEmpty() && again.takenOut.isEmpty() && again.runnable == verdict.runnable);
    FUZZ_CHECK(again.verbosity == verdict.verbosity);

    // With an address for every server name, the profile OpenVPN gets names
    // no host any more and passes the check as the profile did, unless a
    // line written again (a longer address, words in quotes) outgrew what
    // OpenVPN reads: the helper checks it again and refuses it then.
    QHash<QString, QString> addresses;
    for (const QString &name : OvpnRemotes::hostNames(verdict.runnable))
        addresses.insert(name, QStringLiteral("192.0.2.1"));
    const QString withAddresses = OvpnRemotes::withAddresses(verdict.runnable, addresses);
    static const QRegularExpression tooLong(QStringLiteral("line [0-9]+ is longer than OpenVPN accepts"));
    const QString refusal = OvpnConfigCheck::check(withAddresses).refusal;
    FUZZ_CHECK(refusal.isEmpty() || tooLong.match(refusal).hasMatch());
    FUZZ_CHECK(OvpnRemotes::hostNames(withAddresses).isEmpty());
}
