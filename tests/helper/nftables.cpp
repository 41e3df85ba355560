/*
 * Runs the nft program anew for each question and returns its text, with its error output mixed
 * in, so that a failed command shows as nft's own message.
 */
#include "nftables.h"

#include <QProcess>

QString Nftables::run(const QStringList &arguments, const QByteArray &input)
{
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral("nft"), arguments);
    program.write(input);
    // nft sees the end of rules given on standard input once this is closed.
    program.closeWriteChannel();
    program.waitForFinished();
    return QString::fromUtf8(program.readAll());
}

bool Nftables::hasHelperTable()
{
    return run({QStringLiteral("list"), QStringLiteral("tables")})
        .split(u'\n')
        .contains(QStringLiteral("table inet tavrinvpn"));
}

QString Nftables::listing(const QString &family, const QString &table)
{
    return run({QStringLiteral("-s"), QStringLiteral("list"), QStringLiteral("table"), family, table});
}
