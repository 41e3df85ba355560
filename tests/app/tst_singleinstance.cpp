/*
 * Checks that one client runs per temporary folder: the first claim() succeeds, a later one fails
 * and makes the first emit showRequested. Both instances live in this process and meet through the
 * same ClientTempFolder.
 */
#include "files/clienttempfolder.h"
#include "app/singleinstance.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void aLaterStartAsksTheRunningClientToShow()
    {
        QTemporaryDir runtime;
        const ClientTempFolder temp(runtime.path());

        SingleInstance running(temp);
        QVERIFY(running.claim());
        QSignalSpy shown(&running, &SingleInstance::showRequested);

        SingleInstance later(temp);
        QVERIFY(!later.claim());
        // The request reaches the running instance through the event loop, which QTRY_COMPARE
        // keeps turning.
        QTRY_COMPARE(shown.count(), 1);
    }

    void aLockLeftByAnEndedRunDoesNotBlockTheStart()
    {
        QTemporaryDir runtime;
        const ClientTempFolder temp(runtime.path());
        QVERIFY(QDir().mkpath(runtime.filePath(QStringLiteral("tavrinvpn"))));
        QFile::setPermissions(runtime.filePath(QStringLiteral("tavrinvpn")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The lock file of a process that no longer exists, and its socket file.
        QFile lock(runtime.filePath(QStringLiteral("tavrinvpn/instance.lock")));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // Process id, application name and host name, a line each, as QLockFile lays its file out.
        // The host is this machine, so the id can be checked here.
        lock.write("999999\ntavrinvpn\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();
        QFile socket(runtime.filePath(QStringLiteral("tavrinvpn/instance.sock")));
        // A plain file now occupies the socket's name; claim() has to succeed all the same.
        QVERIFY(socket.open(QIODevice::WriteOnly));
        socket.close();

        SingleInstance instance(temp);
        QVERIFY(instance.claim());
        // It took over: a later start reaches it.
        QSignalSpy shown(&instance, &SingleInstance::showRequested);
        SingleInstance later(temp);
        QVERIFY(!later.claim());
        QTRY_COMPARE(shown.count(), 1);
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
