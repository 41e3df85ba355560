/*
 * Puts a steerable shell script in place of the system's nft by a bind mount. Test and script talk
 * through marker files in the temporary folder: the test creates or removes them, and the script
 * looks for them at each call that starts with -f.
 */
#include "controllednft.h"

#include <QFile>

#include <sys/mount.h>

namespace {

const QByteArray systemNft = "/usr/sbin/nft";

} // namespace

ControlledNft::ControlledNft()
{
    // The copy has to come before the mount, after which the system path leads to the script
    // itself.
    const QString realCopy = path("real-nft");
    if (!QFile::copy(QString::fromLatin1(systemNft), realCopy))
        return;
    // The hang mark is removed before the sleep, so it holds up one call only. That call then runs
    // the real nft even while failing is set, because it exits before that check.
    const QString script = QStringLiteral(
        "#!/bin/sh\n"
        "if [ \"$1\" = -f ]; then\n"
        "  if [ -e '%1' ]; then\n"
        "    rm '%1'; touch '%2'; sleep 10\n"
        "    '%3' \"$@\"; status=$?; touch '%4'; exit $status\n"
        "  fi\n"
        "  if [ -e '%5' ]; then\n"
        "    echo x >> '%6'\n"
        "    echo 'netlink: Error: cannot open socket: Too many open files' >&2; exit 1\n"
        "  fi\n"
        "fi\n"
        "exec '%3' \"$@\"\n")
        .arg(path("hang-next"), path("hang-began"), realCopy, path("hang-ended"), path("failing"), path("failed-calls"));
    const QString program = path("nft");
    QFile file(program);
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) <= 0
        || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return;
    // Writes out the buffered script and gives up the write handle, since Linux refuses to execute
    // a file still open for writing.
    file.close();
    m_mounted = ::mount(QFile::encodeName(program).constData(), systemNft.constData(), nullptr, MS_BIND, nullptr) == 0;
}

ControlledNft::~ControlledNft()
{
    if (m_mounted)
        ::umount(systemNft.constData());
}

void ControlledNft::setFailing(bool failing)
{
    if (failing)
        QFile(path("failing")).open(QIODevice::WriteOnly);
    else
        QFile::remove(path("failing"));
}

int ControlledNft::failedCalls() const
{
    QFile calls(path("failed-calls"));
    return calls.open(QIODevice::ReadOnly) ? int(calls.readAll().count('\n')) : 0;
}

void ControlledNft::hangNextCall()
{
    // Marks of an earlier hang would otherwise answer for the new one.
    QFile::remove(path("hang-began"));
    QFile::remove(path("hang-ended"));
    QFile(path("hang-next")).open(QIODevice::WriteOnly);
}

bool ControlledNft::hangBegan() const
{
    return QFile::exists(path("hang-began"));
}

bool ControlledNft::hangEnded() const
{
    return QFile::exists(path("hang-ended"));
}

QString ControlledNft::path(const char *name) const
{
    return m_folder.filePath(QString::fromLatin1(name));
}
