// The settings view, loaded offscreen as the client loads it, over a screen
// whose service comes from a scripted backend: what its rows show, that a
// screen reader finds every part in both themes, and that taps reach the
// screen.
#include "testsupport.h"
#include "viewwindow.h"

#include "screens/settings/settingscreen.h"
#include "session/sessionstore.h"

#include <QQuickItem>
#include <QtTest>

namespace {

// The title carries markup on purpose, to show that the view prints it as it stands. {due} is
// filled in when a Client is built.
const QByteArray serviceAnswer = R"({"success":true,"service":{"next_due_date":"{due}",
    "products":{"title":"Pro <b>Yearly</b>"},"onlineusers":2,"max_connections":5}})";

// A signed-in client with two services and its window, showing the settings.
struct Client : ViewWindow
{
    Client()
        : ViewWindow("https://provider.test")
    {
        const QByteArray due = QDate::currentDate().addDays(10).toString(Qt::ISODate).toUtf8();
        // Works on a copy, because `replace` changes its object in place and the constant serves
        // every Client.
        backend.answerWith(ScriptedHttpServer::json(QByteArray(serviceAnswer).replace("{due}", due)));
        services.seed([](SessionStore &store) {
            store.set(SessionKey::accessToken, QStringLiteral("t0k3n-for-settings"));
            store.set(SessionKey::email, QStringLiteral("one@demo.test"));
            store.set(SessionKey::serviceId, QStringLiteral("57"));
            store.set(SessionKey::userId, QStringLiteral("9"));
            store.set(SessionKey::numberOfServices, 2);
        });
    }

    // Opens the screen and waits until the service's answer is shown.
    bool openLoaded()
    {
        auto created = std::make_unique<SettingScreen>(services.context);
        // Kept before the move, since `created` is empty afterwards.
        screen = created.get();
        // The plan title is empty until the answer arrives, which makes it the sign to wait for.
        // The scripted service therefore needs a title that is not empty.
        return open(std::move(created), QStringLiteral("SettingScreen"))
            && QTest::qWaitFor([this] { return !screen->planTitle().isEmpty(); });
    }

    // Taps the middle of the named item. This overload hides the base's click(), so the call below
    // has to name ViewWindow.
    void click(const char *name)
    {
        QQuickItem *target = item(name);
        ViewWindow::click(target, QPointF(target->width() / 2, target->height() / 2));
    }

    // Null until openLoaded(). It does not own the screen, which is handed over to open().
    SettingScreen *screen = nullptr;
};

} // namespace

// Checks the path from screen to view and back: the first test compares the texts of named items
// with the answer and the screen's getters, the second taps items and looks at theme, store,
// launcher and navigation. Each builds its own Client, so a theme changed in one does not reach
// the other.
class SettingViewTest : public QObject
{
    Q_OBJECT

private slots:
    void showsTheRowsAndNamesEverything_data();
    void showsTheRowsAndNamesEverything();
    void tapsReachTheScreen();
};

void SettingViewTest::showsTheRowsAndNamesEverything_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void SettingViewTest::showsTheRowsAndNamesEverything()
{
    QFETCH(bool, dark);
    Client client;
    client.services.themeProvider.toggleTheme(dark);
    QVERIFY(client.openLoaded());

    QCOMPARE(client.text("settingsTitle"), QStringLiteral("Settings"));
    QCOMPARE(client.text("emailRowValue"), QStringLiteral("one@demo.test"));
    QCOMPARE(client.text("servicesRowValue"), QStringLiteral("Pro <b>Yearly</b>"));
    QCOMPARE(client.item("servicesRowValue")->property("textFormat").toInt(), int(Qt::PlainText));
    QCOMPARE(client.text("devicesRowValue"), QStringLiteral("2/5"));
    QCOMPARE(client.text("expiresRowValue"), client.screen->dueDate());
    QCOMPARE(client.text("remainingDays"), client.screen->remainingDays() + QStringLiteral(" Days"));
    QCOMPARE(client.text("remainingDaysCaption"), QStringLiteral("remains"));
    QCOMPARE(client.text("protocolRowValue"), QStringLiteral("Automatic"));
    QCOMPARE(client.text("versionRowValue"), QStringLiteral("    ") + QStringLiteral(TAVRINVPN_VERSION));
    QVERIFY(client.item("servicesArrow")->isVisible());
    QCOMPARE(client.item("themeSwitch")->property("checked").toBool(), dark);
    // The bar lies on the screen's light gradient in the light theme: its
    // arrow and title take the gradient's ink, not the dark bars' white.
    QCOMPARE(client.item("backButton")->property("color").value<QColor>(), themeFor(dark).gradientBarIcon);
    QCOMPARE(client.item("settingsTitle")->property("color").value<QColor>(), themeFor(dark).gradientBarIcon);

    // Every picture is there.
    for (const char *name : {"emailRowIcon", "servicesRowIcon", "devicesRowIcon", "expiresRowIcon", "protocolRowIcon",
                             "termsRowIcon", "privacyRowIcon", "themeRowIcon", "versionRowIcon", "servicesArrow"})
        QTRY_COMPARE_WITH_TIMEOUT(client.item(name)->property("status").toInt(), 1, 2000); // Image.Ready

    const QStringList missing = itemsWithoutNames(client.view);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
}

void SettingViewTest::tapsReachTheScreen()
{
    Client client;
    QVERIFY(client.openLoaded());

    client.click("themeSwitch");
    QVERIFY(client.services.themeProvider.isDark());
    // The theme changes with the tap itself, but the store follows later, so only this check
    // waits.
    QTRY_COMPARE(client.services.session.value(SessionKey::darkMode), std::optional(true));
    client.click("themeSwitch");
    QVERIFY(!client.services.themeProvider.isDark());

    // One tap lands on a label and the other on an icon, so different parts of a row must react.
    // The list below also fixes the order and allows no further address.
    client.click("termsRowLabel");
    client.click("privacyRowIcon");
    QCOMPARE(client.services.urlLauncher.opened,
             (QList<QUrl>{QUrl(QStringLiteral("https://provider.test/terms-conditions")),
                          QUrl(QStringLiteral("https://provider.test/privacy-policy"))}));

    // Comes last because it puts another screen on top of the settings.
    client.click("servicesRowValue");
    QCOMPARE(client.services.navigation.top()->kind(), Screen::Kind::Vpn);
}

QTEST_MAIN(SettingViewTest)
#include "tst_settingview.moc"
