#include "ovpnconfigcheck.h"

#include "ovpnoptionrules.h"
#include "ovpnremotes.h"
#include "ovpnsyntax.h"

#include <QByteArrayList>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>

namespace {

using OvpnOptionRules::Refusal;
using OvpnOptionRules::Ruling;

// OpenVPN reads configuration lines into 256-byte buffers. A longer line is an
// error at the top level but is silently cut into pieces inside an inline
// block, where a piece could pass for the closing tag. A line of at most this
// many bytes is read whole everywhere, its newline included.
constexpr qsizetype longestLine = 254;

// The name of an option as the user may read it: the configuration chose it,
// so anything but a short, plain option name is not repeated.
QString shownName(const QByteArray &option)
{
    static const QRegularExpression plainName(QStringLiteral("^[a-z0-9][a-z0-9-]{0,39}$"));
    const QString name = QString::fromLatin1(option);
    return plainName.match(name).hasMatch() ? name : QStringLiteral("an option of an unknown name");
}

QString refused(const QString &reason)
{
    return QStringLiteral("This server's configuration was refused: %1.").arg(reason);
}

OvpnConfigCheck::Verdict refusedVerdict(const QString &refusal)
{
    OvpnConfigCheck::Verdict verdict;
    verdict.refusal = refusal;
    return verdict;
}

QString refusalFor(const QByteArray &option, Refusal refusal)
{
    if (refusal == Refusal::Incomplete)
        return QStringLiteral("This server's configuration is incomplete: for %1 it %2.")
            .arg(shownName(option), OvpnOptionRules::phrase(refusal));
    return refused(QStringLiteral("it %1 (%2)").arg(OvpnOptionRules::phrase(refusal), shownName(option)));
}

// The verbosity a "verb" option sets, as OpenVPN reads its number (digits
// only, anything else 0); nullopt for another option.
std::optional<int> verbosityOf(const QByteArrayList &words)
{
    if (words.size() < 2 || words[0] != "verb")
        return std::nullopt;
    bool isNumber = false;
    const int level = words[1].toInt(&isNumber);
    return isNumber && level >= 0 ? level : 0;
}

bool holdsNoOption(const QByteArrayList &lines)
{
    return std::all_of(lines.cbegin(), lines.cend(),
                       [](const QByteArray &line) { return OvpnSyntax::wordsOf(line).words.isEmpty(); });
}

OvpnOptionRules::Context contextOf(const QByteArrayList &lines)
{
    OvpnOptionRules::Context context;
    OvpnSyntax::forEachOption(lines, [&context](const OvpnSyntax::Option &option) {
        if (option.isInline)
            context.inlineBlocks.insert(option.words.first());
        return true;
    });
    return context;
}

struct Reading
{
    QString refusal;
    QHash<qsizetype, QByteArray> replacedLines; // line index -> what OpenVPN gets there instead
    QStringList takenOut;
    int verbosity = 1;
    int remotes = 0;
};

// Rules on every option of the lines, until the first refusal.
Reading read(const QByteArrayList &lines)
{
    const OvpnOptionRules::Context context = contextOf(lines);
    Reading reading;
    const OvpnSyntax::Flaw flaw = OvpnSyntax::forEachOption(lines, [&](const OvpnSyntax::Option &option) {
        const QByteArrayList words = OvpnSyntax::optionWords(option);
        const Ruling ruling = OvpnOptionRules::rule(words, option, context);
        switch (ruling.kind) {
        case Ruling::Kind::Refused:
            reading.refusal = refusalFor(words.first(), ruling.refusal);
            return false;
        case Ruling::Kind::TakenOut:
            reading.replacedLines.insert(option.line, ruling.replacement);
            for (qsizetype line = option.line + 1; line <= option.lastLine; ++line)
                reading.replacedLines.insert(line, {});
            // Named once however often it comes, so that a profile cannot fill the console.
            if (const QString line = QStringLiteral("Taken out of the server's configuration: %1 (%2).")
                                         .arg(shownName(words.first()), OvpnOptionRules::phrase(ruling.redundancy));
                !reading.takenOut.contains(line))
                reading.takenOut.append(line);
            return true;
        case Ruling::Kind::Allowed:
            if (OvpnRemotes::isRemote(words) && ++reading.remotes > OvpnRemotes::mostRemotes) {
                reading.refusal = refused(QStringLiteral("it names more than the %1 servers this app accepts (remote)")
                                              .arg(OvpnRemotes::mostRemotes));
                return false;
            }
            if (const std::optional<int> level = option.isInline ? std::nullopt : verbosityOf(words))
                reading.verbosity = *level;
            return true;
        }
        return true;
    });
    const qsizetype lineNumber = flaw.line + 1;
    switch (flaw.kind) {
    case OvpnSyntax::Flaw::Kind::UnclosedQuote:
        reading.refusal = refused(QStringLiteral("line %1 has a quote that is never closed").arg(lineNumber));
        break;
    case OvpnSyntax::Flaw::Kind::StrayBackslash:
        reading.refusal = refused(QStringLiteral("line %1 has a backslash OpenVPN does not accept").arg(lineNumber));
        break;
    case OvpnSyntax::Flaw::Kind::UnclosedBlock:
        reading.refusal = refused(QStringLiteral("the block that starts on line %1 is never closed").arg(lineNumber));
        break;
    case OvpnSyntax::Flaw::Kind::None:
        break;
    }
    return reading;
}

} // namespace

OvpnConfigCheck::Verdict OvpnConfigCheck::check(const QString &ovpnText)
{
    QByteArrayList lines = OvpnSyntax::linesOf(ovpnText);
    for (qsizetype index = 0; index < lines.size(); ++index) {
        // OpenVPN's line ends at a NUL; what follows it on the line is never read.
        if (lines[index].contains('\0'))
            return refusedVerdict(refused(QStringLiteral("line %1 contains a null character").arg(index + 1)));
        if (lines[index].size() > longestLine)
            return refusedVerdict(refused(QStringLiteral("line %1 is longer than OpenVPN accepts").arg(index + 1)));
    }
    OvpnSyntax::skipByteOrderMark(lines);
    if (holdsNoOption(lines))
        return refusedVerdict(refused(QStringLiteral("it is empty")));

    Reading reading = read(lines);
    if (!reading.refusal.isEmpty())
        return refusedVerdict(reading.refusal);
    if (reading.replacedLines.isEmpty())
        return {{}, ovpnText, {}, reading.verbosity};
    for (auto replaced = reading.replacedLines.cbegin(); replaced != reading.replacedLines.cend(); ++replaced)
        lines[replaced.key()] = replaced.value();
    // A profile of nothing but lines taken out leaves OpenVPN nothing to connect to.
    if (holdsNoOption(lines))
        return refusedVerdict(refused(QStringLiteral("it holds nothing but options this app takes out")));
    return {{}, QString::fromUtf8(lines.join('\n')), reading.takenOut, reading.verbosity};
}
