#include "ovpnremotes.h"

#include "ovpnsyntax.h"

#include <QRegularExpression>

namespace {

bool isAddress(const QByteArray &host)
{
    static const QRegularExpression ipv4(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{1,3}){3}$"));
    // No host name holds a colon; every IPv6 address does.
    return host.contains(':') || ipv4.match(QString::fromLatin1(host)).hasMatch();
}

// The host a remote option names, when it names one by name.
QString namedHost(const QByteArrayList &words)
{
    if (words.size() < 2 || !OvpnRemotes::isRemote(words) || isAddress(words[1]))
        return {};
    return QString::fromUtf8(words[1]);
}

bool randomizesHostNames(const QByteArrayList &words)
{
    return words.value(0) == "remote-random-hostname"
           || (words.size() == 2 && words[0] == "setenv" && words[1] == "REMOTE_RANDOM_HOSTNAME");
}

// A word as OpenVPN reads it back: plain, or in double quotes with '\' and
// '"' escaped.
QByteArray quoted(const QByteArray &word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._:/+=@-]+$"));
    if (plain.match(QString::fromUtf8(word)).hasMatch())
        return word;
    QByteArray escaped = word;
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + escaped + '"';
}

} // namespace

bool OvpnRemotes::isRemote(const QByteArrayList &words)
{
    return words.value(0) == "remote";
}

QStringList OvpnRemotes::hostNames(const QString &profile)
{
    QByteArrayList lines = OvpnSyntax::linesOf(profile);
    OvpnSyntax::skipByteOrderMark(lines);
    QStringList names;
    OvpnSyntax::forEachOption(lines, [&names](const OvpnSyntax::Option &option) {
        const QString host = namedHost(OvpnSyntax::optionWords(option));
        if (!host.isEmpty() && !names.contains(host))
            names.append(host);
        return true;
    });
    return names;
}

QString OvpnRemotes::withAddresses(const QString &profile, const QHash<QString, QString> &addresses)
{
    QByteArrayList lines = OvpnSyntax::linesOf(profile);
    OvpnSyntax::skipByteOrderMark(lines);
    QList<std::pair<qsizetype, QByteArray>> replacements;
    QList<qsizetype> randomizing;
    OvpnSyntax::forEachOption(lines, [&](const OvpnSyntax::Option &option) {
        if (option.isInline)
            return true;
        QByteArrayList words = OvpnSyntax::optionWords(option);
        if (randomizesHostNames(option.words) || randomizesHostNames(words)) {
            randomizing.append(option.line);
        } else if (const QString address = addresses.value(namedHost(words)); !address.isEmpty()) {
            words[1] = address.toUtf8();
            QByteArrayList line;
            for (const QByteArray &word : std::as_const(words))
                line.append(quoted(word));
            replacements.append({option.line, line.join(' ')});
        }
        return true;
    });
    // Random letters go only in front of a name: without one given an
    // address, the profile stays as it is.
    if (replacements.isEmpty())
        return profile;
    for (const qsizetype index : std::as_const(randomizing))
        replacements.append({index, QByteArray()});
    for (const auto &[index, line] : std::as_const(replacements))
        lines[index] = line;
    return QString::fromUtf8(lines.join('\n'));
}
