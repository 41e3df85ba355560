/*
 * Checks the autostart entry and the client's private temporary folder. addToStartup() is run
 * against temporary paths and judged by the file it leaves and by its console output, while the
 * quoting rows look at the bytes of autostartEntry() without writing a file. The folder tests show
 * ClientTempFolder creating its folder, narrowing the rights of an existing one and refusing a
 * link.
 */
#include "app/clientsettings.h"
#include "app/startupregistration.h"
#include "files/clienttempfolder.h"

#include "testsupport.h"

#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class StartupRegistrationTest : public QObject
{
    Q_OBJECT

private slots:
    void writesTheAutostartEntryAtEveryStart()
    {
        QTemporaryDir config;
        // Points the default entry path into a temporary folder, so the real autostart folder of
        // the user running the test stays untouched.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const QString entryPath = config.filePath(QStringLiteral("autostart/tavrinvpn.desktop"));
        QCOMPARE(StartupRegistration::defaultEntryPath(), entryPath);
        QCOMPARE(ClientSettings::fromEnvironment().autostartEntryPath, entryPath);

        ConsoleCapture console;
        StartupRegistration::addToStartup(entryPath);
        QVERIFY(console.contains(QStringLiteral("App added to startup.")));

        QSettings entry(entryPath, QSettings::IniFormat);
        entry.beginGroup(QStringLiteral("Desktop Entry"));
        QCOMPARE(entry.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
        QCOMPARE(entry.value(QStringLiteral("Name")).toString(), QStringLiteral("TavrinVPN"));
        // Containment is enough here; the exact quoting is checked by
        // execQuotesTheExecutablePath().
        QVERIFY(entry.value(QStringLiteral("Exec")).toString().contains(QCoreApplication::applicationFilePath()));

        // A stale entry (the executable moved) is rewritten.
        QFile stale(entryPath);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("[Desktop Entry]\nExec=\"/old/place/tavrinvpn\"\n");
        stale.close();
        StartupRegistration::addToStartup(entryPath);
        QVERIFY(stale.open(QIODevice::ReadOnly));
        // Comparing all bytes proves that the old content was replaced, not added to.
        QCOMPARE(stale.readAll(), StartupRegistration::autostartEntry(QCoreApplication::applicationFilePath()));
    }

    void failureGoesToTheConsoleOnly()
    {
        QTemporaryDir config;
        // "autostart" is taken by a plain file: the entry cannot be written.
        QFile blocker(config.filePath(QStringLiteral("autostart")));
        // A file in place of the parent folder makes the write fail for root too, which removed
        // write rights would not.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        ConsoleCapture console;
        StartupRegistration::addToStartup(config.filePath(QStringLiteral("autostart/tavrinvpn.desktop")));
        QVERIFY(!console.contains(QStringLiteral("App added to startup.")));
        QVERIFY(!console.lines().isEmpty());
    }

    void execQuotesTheExecutablePath_data()
    {
        QTest::addColumn<QString>("path");
        // The whole line, key included. A single backslash in the path ends as four: quoting makes
        // it two, and the value escaping doubles both.
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/opt/tavrinvpn/bin/tavrinvpn" << "Exec=\"/opt/tavrinvpn/bin/tavrinvpn\"";
        QTest::newRow("space") << "/home/a b/tavrinvpn" << "Exec=\"/home/a b/tavrinvpn\"";
        // Inside quotes '"', '`', '$' and '\' get a backslash, which the value
        // escaping doubles; '%' is doubled for the field codes.
        QTest::newRow("specials") << "/x/$HOME/`q`/\"/%f/\\"
                                  << "Exec=\"/x/\\\\$HOME/\\\\`q\\\\`/\\\\\"/%%f/\\\\\\\\\"";
        // A line break in the path must not end the entry's line.
        QTest::newRow("line breaks") << "/x/a\nHidden=true\r/b" << "Exec=\"/x/a\\nHidden=true\\r/b\"";
    }
    void execQuotesTheExecutablePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        // A raw line break in the path would split the Exec line in two, and Hidden=true would
        // become a key of its own; the exact match fails then.
        const QStringList lines = QString::fromUtf8(StartupRegistration::autostartEntry(path)).split(QLatin1Char('\n'));
        QVERIFY2(lines.contains(exec), qPrintable(lines.join(QLatin1Char('\n'))));
    }

    void temporaryFolderIsPrivate()
    {
        QTemporaryDir runtime;
        const ClientTempFolder temp(runtime.path());
        const QString folder = temp.path();
        QCOMPARE(folder, runtime.filePath(QStringLiteral("tavrinvpn")));
        // QFile keeps these bits in hexadecimal digits: 0x0070 is the group and 0x0007 is others.
        // Neither may have any right.
        QCOMPARE(QFileInfo(folder).permissions() & 0x0077, QFile::Permissions());
        QCOMPARE(temp.filePath(QStringLiteral("tray_icon.ico")), runtime.filePath(QStringLiteral("tavrinvpn/tray_icon.ico")));

        // A folder that vanished (a cleaned runtime folder) is made again.
        QVERIFY(QDir(folder).removeRecursively());
        // Asking the same object again must make the folder anew, not just repeat a remembered
        // path.
        QCOMPARE(temp.path(), folder);
        QVERIFY(QFileInfo(folder).isDir());
    }

    void accessForOthersLeftByAnEarlierRunIsTakenAway()
    {
        QTemporaryDir runtime;
        const QByteArray folder = QFile::encodeName(runtime.filePath(QStringLiteral("tavrinvpn")));
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        // mkdir() has its mode cut by the umask; chmod() sets exactly 0755, so there are rights to
        // take away.
        QVERIFY(::chmod(folder.constData(), 0755) == 0);

        QCOMPARE(QFile::encodeName(ClientTempFolder(runtime.path()).path()), folder);
        struct stat info {};
        QVERIFY(::stat(folder.constData(), &info) == 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
    }

    void aPlantedLinkIsNeverUsed()
    {
        QTemporaryDir runtime;
        QTemporaryDir elsewhere;
        QVERIFY(QFile::link(elsewhere.path(), runtime.filePath(QStringLiteral("tavrinvpn"))));
        const ClientTempFolder temp(runtime.path());
        QVERIFY(temp.path().isEmpty());
        // An empty folder path must not be joined with the name, which would give a path outside
        // the folder.
        QVERIFY(temp.filePath(QStringLiteral("auth.txt")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(StartupRegistrationTest)
#include "tst_startupregistration.moc"
