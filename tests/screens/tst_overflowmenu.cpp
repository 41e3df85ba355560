// The overflow menus of the title bars and the confirmation dialogs they
// open: their items, the refresh commands opening new screens above the
// current one, and the logout with a stand-in openvpn program running. Runs
// in namespaces of its own (the logout ends "every OpenVPN process").
#include "screens/dialogs/confirmationdialog.h"
#include "screens/menus/overflowmenu.h"
#include "testsupport.h"

#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

// A screen of a given kind that carries one of the two menus.
class MenuScreen : public Screen
{
public:
    // The kind and the menu are chosen independently, so a test can pair any kind of screen with
    // either menu. The menu is made in the constructor's body because it takes a reference to this
    // screen, whose Screen base has to be complete by then.
    MenuScreen(AppContext &context, Kind kind, bool serviceMenu) : Screen(kind, context)
    {
        setMenu(serviceMenu ? moreMenu(context, *this) : moreMenu1(context, *this));
    }
    // The tests using this class load no view; they read the menu and the navigation history
    // directly, so an empty address is enough.
    QUrl viewUrl() const override { return {}; }
    OverflowMenu *overflowMenu() const { return qobject_cast<OverflowMenu *>(menu()); }
};

// Keeps running under the name openvpn until it is ended.
const QByteArray runningStandIn = "#!/bin/sh\nwhile :; do sleep 0.1; done\n";

// Null when the top screen is of another class. Tests that look at the dialog's texts check the
// pointer first, which also proves that the menu command opened a dialog at all.
ConfirmationDialog *topDialog(const NavigationHistory &navigation)
{
    return qobject_cast<ConfirmationDialog *>(navigation.top());
}

// Title, message and the two buttons' captions, left to right.
QStringList texts(const ConfirmationDialog *dialog)
{
    return {dialog->title(), dialog->message(), dialog->cancelText(), dialog->confirmText()};
}

} // namespace

class OverflowMenuTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row, so no row sees
    // the history or the session left by another.
    void init()
    {
        m_services = std::make_unique<TestServices>();
        // The values form two groups that the logout test tells apart: the token, server, service
        // and connection flag have to disappear, while email, user, theme and previous server have
        // to survive.
        m_services->seed([](SessionStore &store) {
            store.set(SessionKey::accessToken, QStringLiteral("t0k3n"));
            store.set(SessionKey::serverId, 12);
            store.set(SessionKey::serviceId, QStringLiteral("57"));
            store.set(SessionKey::isConnected, 1);
            store.set(SessionKey::email, QStringLiteral("user@example.test"));
            store.set(SessionKey::userId, QStringLiteral("7"));
            store.set(SessionKey::darkMode, true);
            store.set(SessionKey::previousServerId, 11);
        });
    }

    // Runs after each row, failed ones included. pkill -x matches the exact process name, so no
    // openvpn process of one row can satisfy the anyOpenVpnRuns() wait of the next.
    void cleanup()
    {
        QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-x"), QStringLiteral("openvpn")});
        m_services.reset();
    }

    void itemsInOrderWithTheirIcons()
    {
        MenuScreen *service = open(Screen::Kind::ServiceDetail, true);
        QCOMPARE(itemTexts(service), (QStringList{"Setting", "Refresh Servers", "Logout"}));
        QCOMPARE(itemIcons(service), (QStringList{"qrc:/assets/setting.png", "qrc:/assets/refresh.png",
                                                  "qrc:/assets/logout.png"}));
        MenuScreen *account = open(Screen::Kind::Vpn, false);
        QCOMPARE(itemTexts(account), (QStringList{"Logout", "Refresh VPN Services"}));
        QCOMPARE(itemIcons(account), (QStringList{"qrc:/assets/logout.png", "qrc:/assets/logout.png"}));
    }

    // Unlike the refresh and logout commands, this one asks nothing: the depth is 2 right after
    // choose(), with the settings screen and not a dialog on top.
    void settingOpensOnTop()
    {
        MenuScreen *screen = open(Screen::Kind::ServiceDetail, true);
        screen->overflowMenu()->choose(QStringLiteral("Setting"));
        QCOMPARE(m_services->navigation.depth(), 2);
        QCOMPARE(m_services->navigation.top()->kind(), Screen::Kind::Setting);
        QCOMPARE(m_services->navigation.at(0), screen);
    }

    // The opened kind follows from the menu and not from the screen that carries it: the service
    // menu leads to Servers, the account menu to Vpn, even when the owner is a settings screen.
    void refreshAsksThenOpensANewScreenAbove_data()
    {
        QTest::addColumn<Screen::Kind>("owner");
        QTest::addColumn<bool>("serviceMenu");
        QTest::addColumn<QString>("item");
        QTest::addColumn<Screen::Kind>("opened");
        QTest::newRow("servers screen") << Screen::Kind::Servers << true << "Refresh Servers" << Screen::Kind::Servers;
        QTest::newRow("connection screen")
            << Screen::Kind::ServiceDetail << true << "Refresh Servers" << Screen::Kind::Servers;
        QTest::newRow("settings screen")
            << Screen::Kind::Setting << false << "Refresh VPN Services" << Screen::Kind::Vpn;
        // Every item but "Logout" of the account menu refreshes.
        QTest::newRow("account menu, other text") << Screen::Kind::Vpn << false << "Something" << Screen::Kind::Vpn;
    }

    void refreshAsksThenOpensANewScreenAbove()
    {
        QFETCH(Screen::Kind, owner);
        QFETCH(bool, serviceMenu);
        QFETCH(QString, item);
        QFETCH(Screen::Kind, opened);
        MenuScreen *screen = open(owner, serviceMenu);

        // "Cancel" closes the dialog, and nothing else happens.
        screen->overflowMenu()->choose(item);
        // The dialog is pushed within choose(), so it can be looked up at once, without waiting
        // for the event loop.
        ConfirmationDialog *dialog = topDialog(m_services->navigation);
        QVERIFY(dialog);
        // Both menus ask with the same title and message, so the account menu's "Refresh VPN
        // Services" also expects "Refresh Servers" here.
        QCOMPARE(texts(dialog), (QStringList{"Refresh Servers", "Are you sure want to do it?", "Cancel", "Yes"}));
        dialog->cancel();
        QCOMPARE(m_services->navigation.top(), screen);
        QCOMPARE(m_services->navigation.depth(), 1);

        // "Yes": the new screen takes the dialog's place; the menu's screen stays beneath.
        screen->overflowMenu()->choose(item);
        // Choosing the item a second time also shows that a cancelled dialog leaves the menu
        // usable.
        topDialog(m_services->navigation)->confirm();
        QCOMPARE(m_services->navigation.depth(), 2);
        QCOMPARE(m_services->navigation.at(0), screen);
        // A covered screen still counts as active. isActive() therefore tells whether a screen is
        // still in use, not whether it is the one on top.
        QVERIFY(screen->isActive());
        QCOMPARE(m_services->navigation.top()->kind(), opened);
    }

    // The command is dropped because its screen is not the top one. Had it been accepted, the
    // logout dialog would have raised the depth from 2 to 3.
    void coveredScreensMenuDoesNothing()
    {
        MenuScreen *beneath = open(Screen::Kind::ServiceDetail, true);
        open(Screen::Kind::Servers, true);
        beneath->overflowMenu()->choose(QStringLiteral("Logout"));
        QCOMPARE(m_services->navigation.depth(), 2);
        QCOMPARE(m_services->navigation.top()->kind(), Screen::Kind::Servers);
    }

    void logoutStopsOpenVpnAndLeavesOnlyTheSignInScreen_data()
    {
        QTest::addColumn<bool>("serviceMenu");
        QTest::newRow("service menu") << true;
        QTest::newRow("account menu") << false;
    }

    void logoutStopsOpenVpnAndLeavesOnlyTheSignInScreen()
    {
        QFETCH(bool, serviceMenu);
        QProcess tunnel;
        startStandInTunnel(tunnel);
        // A second screen lies beneath the menu's own, so the test can tell a logout that empties
        // the history from one that replaces only the top. With the dialog the depth goes from 3
        // to 1.
        open(Screen::Kind::Vpn, false);
        // The history deletes the screens it drops at a later turn of the event loop.
        QPointer<MenuScreen> screen = open(Screen::Kind::ServiceDetail, serviceMenu);
        QPointer<Screen> beneath = m_services->navigation.at(0);

        screen->overflowMenu()->choose(QStringLiteral("Logout"));
        ConfirmationDialog *dialog = topDialog(m_services->navigation);
        QVERIFY(dialog);
        QCOMPARE(texts(dialog), (QStringList{"Logout", "Are you sure you want to logout?", "Cancel", "Logout"}));
        dialog->confirm();

        // Polls instead of reading once, since the logout may finish at a later turn of the event
        // loop, after openvpn has been stopped.
        QTRY_COMPARE(m_services->navigation.depth(), 1);
        QCOMPARE(m_services->navigation.top()->kind(), Screen::Kind::Login);
        // By now the screen may be deleted already or merely dropped and awaiting deletion; both
        // are fine, so the null test has to come first.
        QVERIFY(!screen || !screen->isActive());
        QTRY_VERIFY(!screen && !beneath); // nothing of the signed-out account stays
        QTRY_COMPARE(tunnel.state(), QProcess::NotRunning); // its end may already have been seen above

        SessionStore &store = m_services->session;
        QVERIFY(!store.value(SessionKey::accessToken));
        QVERIFY(!store.value(SessionKey::serverId));
        QVERIFY(!store.value(SessionKey::serviceId));
        QVERIFY(!store.value(SessionKey::isConnected));
        QCOMPARE(store.value(SessionKey::email), QStringLiteral("user@example.test"));
        QCOMPARE(store.value(SessionKey::userId), QStringLiteral("7"));
        QCOMPARE(store.value(SessionKey::darkMode), true);
        QCOMPARE(store.value(SessionKey::previousServerId), 11);

        // The next start reads the same from the file: the sign-in screen comes next.
        SessionStore reread(m_services->storePath(), nullptr);
        // obtain() hands the store over through a callback. Reading before it has run could let
        // the missing-token check pass merely because nothing was loaded yet.
        bool loaded = false;
        reread.obtain(this, [&](SessionStore &) { loaded = true; });
        QTRY_VERIFY(loaded);
        QVERIFY(!reread.value(SessionKey::accessToken));
        QCOMPARE(reread.value(SessionKey::email), QStringLiteral("user@example.test"));
    }

    // When the stop fails, the logout must go no further: the dialog stays open, the session keeps
    // its token and connection flag, and the tunnel runs on.
    void logoutEndsAtAStopThatCannotStart()
    {
        QProcess tunnel;
        startStandInTunnel(tunnel);
        MenuScreen *screen = open(Screen::Kind::ServiceDetail, true);
        screen->overflowMenu()->choose(QStringLiteral("Logout"));
        ConfirmationDialog *dialog = topDialog(m_services->navigation);

        // No pkill to be found.
        const QByteArray path = qgetenv("PATH");
        QTemporaryDir empty;
        qputenv("PATH", empty.path().toLocal8Bit());
        // Has to exist before confirm(), or the failure line would be printed before anyone
        // listens.
        ConsoleCapture console;
        dialog->confirm();
        qputenv("PATH", path);

        // That nothing happens cannot be polled for, so a fixed wait gives a late change of screen
        // the time to show itself.
        QTest::qWait(200);
        QCOMPARE(m_services->navigation.top(), dialog);
        QCOMPARE(m_services->navigation.depth(), 2);
        // The text between the quotes is the reason for the failure and may differ between
        // systems, so only the fixed start and end are compared.
        QVERIFY(std::any_of(console.lines().cbegin(), console.lines().cend(), [](const QString &line) {
            return line.startsWith(QStringLiteral("Failed to stop VPN: '")) && line.endsWith(QStringLiteral("'."));
        }));
        QCOMPARE(m_services->session.value(SessionKey::accessToken), QStringLiteral("t0k3n"));
        QCOMPARE(m_services->session.value(SessionKey::isConnected), 1);
        QCOMPARE(tunnel.state(), QProcess::Running);
    }

private:
    // The history takes ownership of the screen. The returned pointer is valid only while the
    // history keeps the screen, which is why the logout test holds it in a QPointer.
    MenuScreen *open(Screen::Kind kind, bool serviceMenu)
    {
        auto screen = std::make_unique<MenuScreen>(m_services->context, kind, serviceMenu);
        MenuScreen *opened = screen.get();
        m_services->navigation.push(std::move(screen));
        return opened;
    }

    void startStandInTunnel(QProcess &tunnel)
    {
        // The file name matters: the running script's process is named after it, and pkill -x in
        // cleanup() looks for exactly that name.
        const QString program = m_services->dir.filePath(QStringLiteral("openvpn"));
        QVERIFY(writeScript(program, runningStandIn));
        tunnel.start(program, {});
        QVERIFY(tunnel.waitForStarted());
        // Waits until the process can be seen under its name, so that the logout really has
        // something to stop.
        QTRY_VERIFY(anyOpenVpnRuns());
    }

    static QStringList itemTexts(const MenuScreen *screen) { return itemValues(screen, QStringLiteral("text")); }
    static QStringList itemIcons(const MenuScreen *screen) { return itemValues(screen, QStringLiteral("icon")); }
    // Reads one field from each item's map, in menu order. A missing field becomes an empty string
    // and so shows up as a difference in the compared list.
    static QStringList itemValues(const MenuScreen *screen, const QString &key)
    {
        QStringList values;
        for (const QVariant &item : screen->overflowMenu()->items())
            values.append(item.toMap().value(key).toString());
        return values;
    }

    std::unique_ptr<TestServices> m_services;
};

QTEST_MAIN(OverflowMenuTest)
#include "tst_overflowmenu.moc"
