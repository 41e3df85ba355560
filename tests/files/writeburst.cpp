// write-burst MODE FOLDER: writes one of the client's files again and again,
// through the client's own code, until it is killed; for tst_interruptedwrites.
// Prints "start N" (the generation it found) and then each generation once it
// is written. MODE: "store" (the session store FOLDER/session.json, every other
// generation saved in the background, the others by a flush), "credentials"
// (the credentials file of the temporary folder under FOLDER) or "profile"
// (a service's server profile, through the tunnel controller).

#include "burstgenerations.h"

#include "files/clienttempfolder.h"
#include "files/privatefile.h"
#include "session/sessionstore.h"
#include "tunnel/openvpnlaunch.h"
#include "tunnel/openvpnprocesses.h"
#include "tunnel/tunnelcontroller.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>
#include <functional>

namespace {

void report(const char *what, qint64 generation)
{
    std::printf("%s %lld\n", what, static_cast<long long>(generation));
    std::fflush(stdout);
}

// Writes generation after generation with `write`, from the one after `found`.
[[noreturn]] void burst(qint64 found, const std::function<bool(qint64)> &write)
{
    report("start", found);
    for (qint64 g = found + 1;; ++g) {
        if (!write(g)) {
            std::fprintf(stderr, "write-burst: generation %lld was not written\n", static_cast<long long>(g));
            std::exit(1);
        }
        report("wrote", g);
    }
}

// The generation in the file at `path`, from its "# generation N" line (0: none).
qint64 generationInProfile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QRegularExpressionMatch found =
        QRegularExpression(QStringLiteral("^# generation (\\d+)$"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(file.readAll()));
    return found.hasMatch() ? found.captured(1).toLongLong() : 0;
}

int burstStore(const QString &folder)
{
    SessionStore store(QDir(folder).filePath(QStringLiteral("session.json")), nullptr);
    QEventLoop loop;
    qint64 found = 0;
    store.obtain(&loop, [&](SessionStore &loaded) {
        found = loaded.value(SessionKey::serverId).value_or(0);
        loop.quit();
    });
    loop.exec();
    burst(found, [&store](qint64 g) {
        store.set(SessionKey::email, BurstGeneration::email(g));
        store.set(SessionKey::accessToken, BurstGeneration::accessToken(g));
        store.set(SessionKey::duration, BurstGeneration::duration(g));
        store.set(SessionKey::darkMode, BurstGeneration::darkMode(g));
        store.set(SessionKey::serverId, g);
        bool ok = false;
        QEventLoop saved;
        QObject::connect(&store, &SessionStore::persisted, &saved, [&](bool persisted) {
            ok = persisted;
            saved.quit();
        });
        if (g % 2 == 0)
            store.flush();
        else
            saved.exec();
        return ok;
    });
}

int burstCredentials(const QString &folder)
{
    const ClientTempFolder tempFolder(folder);
    const OpenVpnProcesses processes(QString(), tempFolder);
    const QString path = processes.credentialsFilePath();
    QFile existing(path);
    qint64 found = 0;
    if (existing.open(QIODevice::ReadOnly))
        found = QString::fromUtf8(existing.readLine()).trimmed().section(QLatin1Char('-'), 1).toLongLong();
    burst(found, [&path](qint64 g) {
        return writePrivateFile(path, OpenVpnLaunch::credentialsFileContent(BurstGeneration::username(g),
                                                                            BurstGeneration::password(g)))
            .isEmpty();
    });
}

int burstProfile(const QString &folder)
{
    const ClientTempFolder tempFolder(folder);
    OpenVpnProcesses processes(QString(), tempFolder);
    SessionStore store(QDir(folder).filePath(QStringLiteral("session.json")), nullptr);
    TunnelController controller(processes, store);
    burst(generationInProfile(processes.ovpnFilePath(BurstGeneration::serviceId)), [&controller](qint64 g) {
        return controller.writeServerConfig(BurstGeneration::serviceId, BurstGeneration::profile(g)).isEmpty();
    });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const QString mode = arguments.value(1);
    const QString folder = arguments.value(2);
    if (mode == QLatin1String("store"))
        return burstStore(folder);
    if (mode == QLatin1String("credentials"))
        return burstCredentials(folder);
    if (mode == QLatin1String("profile"))
        return burstProfile(folder);
    std::fprintf(stderr, "usage: write-burst store|credentials|profile FOLDER\n");
    return 2;
}
