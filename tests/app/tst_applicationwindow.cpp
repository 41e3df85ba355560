#include "selfsignedidentity.h"
#include "testsupport.h"

#include "app/appcontext.h"
#include "app/application.h"
#include "app/mainwindow.h"
#include "app/systemtray.h"
#include "app/tavrinvpnconnect.h"
#include "app/themeprovider.h"
#include "session/sessionstore.h"
#include "ui/navigationhistory.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QQuickWindow>
#include <QSslConfiguration>
#include <QWindow>
#include <QtTest>

// The whole client started as the executable starts it, on the test display,
// with its files in temporary folders.
class ApplicationWindowTest : public QObject
{
    Q_OBJECT

private:
    // Held by the fixture, not by the test, so the files are still in place while the test's local
    // Application is destroyed on return. The next test replaces it.
    std::unique_ptr<TestProfile> m_profile;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (the README's test command provides Xvfb and a tray host)");
    }

    void startSequenceShowsTheWindowAtItsFixedMinimumSize()
    {
        m_profile = std::make_unique<TestProfile>();
        Application client;
        QVERIFY(client.start());
        QWindow *window = client.context()->window()->window();
        QTRY_VERIFY(window->isExposed());

        QCOMPARE(window->title(), QStringLiteral("TavrinVPN"));
        QCOMPARE(window->size(), QSize(650, 950));
        QCOMPARE(window->minimumSize(), QSize(650, 950));
        QCOMPARE(window->maximumSize(), QSize(MainWindow::unlimited, MainWindow::unlimited));
        QVERIFY(!(window->flags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window->flags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(window->windowStates(), Qt::WindowNoState);

        // Wider and taller is allowed (smaller is the window manager's to refuse,
        // from the minimum size above).
        window->resize(800, 1000);
        QTRY_COMPARE(window->size(), QSize(800, 1000));

        // The start went past the configuration: with none, the navigation stack stays empty, as
        // the last test shows.
        QCOMPARE(client.context()->navigation()->top()->kind(), Screen::Kind::Splash);
    }

    void aStoredDarkModeArrivesRightAfterTheFirstFrame_data()
    {
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<bool>("dark");
        QTest::newRow("absent") << QByteArray() << false;
        QTest::newRow("dark") << QByteArray(R"({"format":"tavrinvpn-session","version":1,"values":{"darkmode":true}})")
                              << true;
        QTest::newRow("wrong type")
            << QByteArray(R"({"format":"tavrinvpn-session","version":1,"values":{"darkmode":"yes"}})") << false;
    }
    void aStoredDarkModeArrivesRightAfterTheFirstFrame()
    {
        QFETCH(QByteArray, store);
        QFETCH(bool, dark);
        m_profile = std::make_unique<TestProfile>(testConfiguration(), store);
        Application client;
        ThemeProvider *theme = client.context()->themeProvider();
        // -1 means that themeChanged has not come yet. A signal before any frame would store 0, so
        // the two cases stay apart.
        int framesBeforeToggle = -1;
        int frames = 0;
        connect(theme, &ThemeProvider::themeChanged, this, [&] { framesBeforeToggle = frames; });
        QVERIFY(client.start());
        auto *window = qobject_cast<QQuickWindow *>(client.context()->window()->window());
        connect(window, &QQuickWindow::frameSwapped, this, [&] { ++frames; });

        // Runs for every row, so themeChanged has to come even when the theme stays light. With
        // one frame swapped before it the value is 1 and passes; 0 fails below.
        QTRY_VERIFY(framesBeforeToggle >= 0);
        QVERIFY2(framesBeforeToggle >= 1, "the stored theme came before the first frame");
        QCOMPARE(theme->isDark(), dark);
    }

    // The tray, the start-at-logon entry and the extra certificate
    // authorities are not needed for the first frame, which shows the splash:
    // they follow it.
    void whatTheFirstFrameDoesNotNeedFollowsIt()
    {
        m_profile = std::make_unique<TestProfile>();
        QString error;
        const std::optional<SelfSignedIdentity> authority =
            makeSelfSignedIdentity(m_profile->filePath(QString()), QStringLiteral("DNS:provider.test"), &error);
        QVERIFY2(authority, qPrintable(error));
        const QString authorityPath = m_profile->filePath(QStringLiteral("authority.pem"));
        QFile authorityFile(authorityPath);
        QVERIFY(authorityFile.open(QIODevice::WriteOnly));
        authorityFile.write(authority->certificate.toPem());
        authorityFile.close();
        qputenv("TAVRINVPN_EXTRA_CA", QFile::encodeName(authorityPath));
        const auto trusted = [&] {
            return QSslConfiguration::defaultConfiguration().caCertificates().contains(authority->certificate);
        };
        const QString entry = m_profile->filePath(QStringLiteral("config/autostart/tavrinvpn.desktop"));

        Application client;
        qunsetenv("TAVRINVPN_EXTRA_CA");
        QVERIFY(client.start());
        auto *window = qobject_cast<QQuickWindow *>(client.context()->window()->window());
        bool framed = false;
        bool trayAtFirstFrame = true;
        bool entryAtFirstFrame = true;
        bool trustedAtFirstFrame = true;
        connect(window, &QQuickWindow::frameSwapped, this, [&] {
            if (std::exchange(framed, true))
                return;
            trayAtFirstFrame = client.root()->tray()->menu() != nullptr;
            entryAtFirstFrame = QFile::exists(entry);
            trustedAtFirstFrame = trusted();
        });
        QTRY_VERIFY(framed);
        QCOMPARE(client.context()->navigation()->top()->kind(), Screen::Kind::Splash);
        QVERIFY(!trayAtFirstFrame);
        QVERIFY(!entryAtFirstFrame);
        QVERIFY(!trustedAtFirstFrame);

        QTRY_VERIFY(QFile::exists(entry));
        QTRY_VERIFY(trusted());
        if (qEnvironmentVariableIntValue("TAVRINVPN_EXPECT_TRAY") == 1)
            QTRY_VERIFY(client.root()->tray()->isAvailable());
    }

    void closeHidesTheWindowAndTheTrayBringsItBack()
    {
        m_profile = std::make_unique<TestProfile>();
        Application client;
        QVERIFY(client.start());
        QWindow *window = client.context()->window()->window();
        QTRY_VERIFY(window->isExposed());
        SystemTray *tray = client.root()->tray();

        // With the variable set to 1 a missing tray is a failure. Otherwise a display without a
        // tray takes the else branch and ends in a skip, after the check for the minimised window.
        const bool trayExpected = qEnvironmentVariableIntValue("TAVRINVPN_EXPECT_TRAY") == 1;
        if (trayExpected)
            QTRY_VERIFY(tray->isAvailable());

        QVERIFY(!window->close()); // the close button does not close it
        if (tray->isAvailable()) {
            QTRY_VERIFY(!window->isVisible());
        } else {
            // Without a tray the window stays reachable in the task bar.
            QTRY_VERIFY(window->windowStates() & Qt::WindowMinimized);
            QSKIP("no tray host on this display: the tray menu was not tested");
        }
        QCOMPARE(client.context()->navigation()->depth(), 1); // nothing else happened

        // The tray menu: "Show" then "Exit".
        const QList<QAction *> actions = tray->menu()->actions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0]->text(), QStringLiteral("Show"));
        QCOMPARE(actions[1]->text(), QStringLiteral("Exit"));
        QVERIFY(tray->icon()->toolTip().isEmpty());
        QVERIFY(QFile::exists(m_profile->filePath(QStringLiteral("tavrinvpn/tray_icon.ico"))));

        actions[0]->trigger();
        QTRY_VERIFY(window->isVisible());

        // A click on the icon shows the hidden window too.
        window->close();
        // Waiting for the hidden state is needed: without it the check after the click could pass
        // on a window that had never been hidden.
        QTRY_VERIFY(!window->isVisible());
        // The signal is emitted by hand in place of a real click, so this covers the client's
        // reaction and not the tray host.
        emit tray->icon()->activated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY(window->isVisible());
    }

    void exitFromTheTrayMenuDestroysTheWindowAndEndsWithCodeZero()
    {
        m_profile = std::make_unique<TestProfile>();
        Application client;
        QVERIFY(client.start());
        QWindow *window = client.context()->window()->window();
        QTRY_VERIFY(window->isExposed());
        // The tray is set up after the first frame.
        QTRY_VERIFY(client.context()->window()->hasShownFirstFrame());
        if (qEnvironmentVariableIntValue("TAVRINVPN_EXPECT_TRAY") == 1)
            QTRY_VERIFY(client.root()->tray()->isAvailable());
        if (!client.root()->tray()->menu())
            QSKIP("no tray on this display");

        QAction *exit = client.root()->tray()->menu()->actions().value(1);
        QCOMPARE(exit->text(), QStringLiteral("Exit"));
        QTimer::singleShot(0, exit, &QAction::trigger);
        QEventLoop mainLoop;
        QCOMPARE(mainLoop.exec(), 0);
        QVERIFY(!window->isVisible());
        QVERIFY(!window->handle());
    }

    void aMissingConfigurationIsShownInTheWindow_data()
    {
        QTest::addColumn<bool>("createFile");
        QTest::newRow("missing") << false;
        QTest::newRow("empty") << true;
    }
    void aMissingConfigurationIsShownInTheWindow()
    {
        QFETCH(bool, createFile);
        m_profile = std::make_unique<TestProfile>();
        const QString path = m_profile->configurationPath();
        QFile::remove(path);
        if (createFile) {
            QFile empty(path);
            QVERIFY(empty.open(QIODevice::WriteOnly));
        }
        ConsoleCapture console;
        Application client;
        QVERIFY(client.start());
        QWindow *window = client.context()->window()->window();
        QTRY_VERIFY(window->isExposed());
        QVERIFY(client.root()->startError().contains(path));
        QVERIFY(console.contains(client.root()->startError()));
        // The start-at-logon registration takes effect all the same (after the
        // first frame); the root never started.
        QTRY_VERIFY(console.contains(QStringLiteral("App added to startup.")));
        QVERIFY(QFile::exists(m_profile->filePath(QStringLiteral("config/autostart/tavrinvpn.desktop"))));
        QCOMPARE(client.context()->navigation()->depth(), 0);

        // With nothing running, closing the window closes it for good and the
        // client ends with it (Qt quits the main loop on the last window).
        QVERIFY(QGuiApplication::quitOnLastWindowClosed());
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }
};

QTEST_MAIN(ApplicationWindowTest)
#include "tst_applicationwindow.moc"
