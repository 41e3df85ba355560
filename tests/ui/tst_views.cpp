/*
 * Runs the real client offscreen and checks what its window shows. Each test starts with
 * startClient(), which sets up a profile and then the Application, and finds items by object name
 * under content(). It acts through the client's context or through simulated clicks, then compares
 * the resulting QML properties. Plain comparisons mark effects that must be there as soon as the
 * call returns, while the QTRY_ forms wait for loading, bindings and transitions. QtTest runs
 * cleanup() after every test, so no client or profile carries over into the next one.
 */
#include "testsupport.h"

#include "app/application.h"
#include "app/mainwindow.h"
#include "app/tavrinvpnconnect.h"
#include "screens/screenfactory.h"

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A screen whose view has a button that replaces the screen: the view is
// removed from inside its own press handler.
class LeavingScreen : public Screen
{
    Q_OBJECT

public:
    // Passes itself off as a Vpn screen, so the Login kind on top after leave() can only come from
    // the replacement.
    LeavingScreen(AppContext &context, QUrl view) : Screen(Kind::Vpn, context), m_view(std::move(view)) {}
    QUrl viewUrl() const override { return m_view; }
    // Invokable so that the view's QML can call it. The replacement runs while the click handler
    // that called it is still on the stack.
    Q_INVOKABLE void leave() { context().navigation()->replace(createScreen(context(), Kind::Login)); }

private:
    QUrl m_view;
};

} // namespace

// The client's views, loaded offscreen as the client loads them and driven by
// their object names.
class ViewsTest : public QObject
{
    Q_OBJECT

private:
    // Declared before m_client, so that it is also destroyed after it: the client goes away while
    // its profile still exists.
    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<Application> m_client;

    // Root of the scene that the tests search and measure against. It needs a started client,
    // because it goes through m_client without a check.
    QQuickItem *content() const
    {
        auto *window = qobject_cast<QQuickWindow *>(m_client->context()->window()->window());
        return window->contentItem();
    }

    // The profile is in place before the Application is constructed, so that the client starts
    // with the given configuration.
    void startClient(const QByteArray &configuration)
    {
        m_profile = std::make_unique<TestProfile>(configuration);
        m_client = std::make_unique<Application>();
        QVERIFY(m_client->start());
    }

private slots:
    // Takes down in the reverse order of startClient(). QtTest calls this after a failed test too,
    // so an early return from a test leaves nothing running.
    void cleanup()
    {
        m_client.reset();
        m_profile.reset();
    }

    void splashFollowsTheThemeAndNamesEverything()
    {
        startClient(testConfiguration());
        QQuickItem *splash = nullptr;
        // The assignment sits inside the condition so that every retry searches again; a lookup
        // made once beforehand would stay null if the splash appeared later.
        QTRY_VERIFY((splash = findItem(content(), QStringLiteral("SplashScreen"))));
        QQuickItem *logo = findItem(splash, QStringLiteral("splashLogo"));
        QVERIFY(logo);
        QVERIFY(findItem(splash, QStringLiteral("splashProgress")));
        QCOMPARE(logo->property("source").toUrl(), QUrl(QStringLiteral("qrc:/assets/logoblack.png")));
        QTRY_COMPARE(logo->property("status").toInt(), 1); // Image.Ready: the asset exists

        // The switch to the dark theme has to reach the logo at once: the new source is compared
        // without a retry.
        m_client->context()->themeProvider()->toggleTheme(true);
        QCOMPARE(logo->property("source").toUrl(), QUrl(QStringLiteral("qrc:/assets/logo.png")));

        const QStringList missing = itemsWithoutNames(content());
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }

    // Follows one history through push, replace, pop and a replace of its last screen: the depth
    // goes 1, 2, 2, 1, 1. Only the first depth is waited for; after that the stack must have
    // followed by the time each history call returns.
    void stackMirrorsTheHistory()
    {
        startClient(testConfiguration());
        AppContext *context = m_client->context();
        NavigationHistory *history = context->navigation();
        QQuickItem *stack = findItem(content(), QStringLiteral("navigationStack"));
        QVERIFY(stack);
        QTRY_COMPARE(stack->property("depth").toInt(), 1);

        history->push(createScreen(*context, Screen::Kind::Vpn));
        QCOMPARE(stack->property("depth").toInt(), 2);
        auto *current = stack->property("currentItem").value<QQuickItem *>();
        QCOMPARE(current->objectName(), QStringLiteral("VpnScreen"));

        history->replace(createScreen(*context, Screen::Kind::Servers));
        QCOMPARE(stack->property("depth").toInt(), 2);
        // Fetched again because the earlier pointer belongs to the view that was just replaced.
        current = stack->property("currentItem").value<QQuickItem *>();
        QCOMPARE(current->objectName(), QStringLiteral("ServersScreen"));
        QCOMPARE(findItem(current, QStringLiteral("serversTitle"))->property("text").toString(),
                 QStringLiteral("Servers List"));

        // Servers took the place of Vpn instead of landing on top of it, so a single pop leads
        // back to the splash.
        QVERIFY(history->pop());
        QCOMPARE(stack->property("depth").toInt(), 1);
        QCOMPARE(stack->property("currentItem").value<QQuickItem *>()->objectName(), QStringLiteral("SplashScreen"));

        // The only screen left is replaced in place (the splash's hand-over).
        history->replace(createScreen(*context, Screen::Kind::Login));
        QCOMPARE(stack->property("depth").toInt(), 1);
        QCOMPARE(stack->property("currentItem").value<QQuickItem *>()->objectName(), QStringLiteral("LoginScreen"));
    }

    void aViewCanReplaceItsOwnScreen()
    {
        startClient(testConfiguration());
        // The view is written into the profile's directory, so startClient() has to run first.
        QFile qml(m_profile->filePath(QStringLiteral("LeavingView.qml")));
        QVERIFY(qml.open(QIODevice::WriteOnly));
        qml.write("import QtQuick\n"
                  "Item {\n"
                  "    required property QtObject screen\n"
                  "    objectName: 'leavingView'\n"
                  "    Text { text: screen.kindName }\n"
                  "    MouseArea { anchors.fill: parent; onClicked: screen.leave() }\n"
                  "}\n");
        // Closing flushes the buffered text; the push below loads the file from disk and needs it
        // complete.
        qml.close();
        AppContext *context = m_client->context();
        context->navigation()->push(std::make_unique<LeavingScreen>(*context, QUrl::fromLocalFile(qml.fileName())));
        QQuickItem *view = findItem(content(), QStringLiteral("leavingView"));
        QVERIFY(view);
        QQuickItem *stack = findItem(content(), QStringLiteral("navigationStack"));
        QTRY_VERIFY(!stack->property("busy").toBool()); // the push transition has ended

        // The MouseArea fills the view, so a point inside the view will do. mouseClick() delivers
        // press and release before it returns, which is why the history can be compared directly
        // on the next line.
        QTest::mouseClick(content()->window(), Qt::LeftButton, {}, QPoint(100, 100));
        QCOMPARE(context->navigation()->top()->kind(), Screen::Kind::Login);
        // Only the old view's disappearance is waited for, since the item may outlast the history
        // change by a moment.
        QTRY_VERIFY(!findItem(content(), QStringLiteral("leavingView")));
    }

    void messageBarShowsAtTheBottom()
    {
        startClient(testConfiguration());
        QQuickItem *bar = findItem(content(), QStringLiteral("messageBar"));
        QVERIFY(bar);
        QVERIFY(!bar->isVisible());
        m_client->context()->messageBar()->show(QStringLiteral("Already connecting to VPN."));
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(findItem(bar, QStringLiteral("messageBarText"))->property("text").toString(),
                 QStringLiteral("Already connecting to VPN."));
        // The bar's lower edge has to meet the window's lower edge, whatever height the text gives
        // the bar.
        QCOMPARE(bar->y() + bar->height(), content()->height());
        m_client->context()->messageBar()->clear();
        QTRY_VERIFY(!bar->isVisible());
    }

    // Shows a message containing an image tag that points at a local listening server. If the text
    // were rendered as rich text, the attempt to load the picture would show up there as a
    // connection.
    void backendTextIsNeverMarkup()
    {
        startClient(testConfiguration());
        QTcpServer pictures;
        QVERIFY(pictures.listen(QHostAddress::LocalHost));
        const QString message = QStringLiteral("<img src=\"http://127.0.0.1:%1/p.png\"><b>Server</b>").arg(pictures.serverPort());
        m_client->context()->messageBar()->show(message);
        QQuickItem *text = findItem(content(), QStringLiteral("messageBarText"));
        QTRY_VERIFY(text->isVisible());
        // Something that must not happen cannot be polled for, so the test allows a fixed time.
        // qWait() keeps the event loop running, so a connection would be noticed by the server.
        QTest::qWait(300);
        QVERIFY(!pictures.hasPendingConnections()); // the picture was never fetched
        QCOMPARE(text->property("text").toString(), message);
        QCOMPARE(text->property("lineCount").toInt(), 1); // drawn as the characters it has
    }

    // Goes the user's way from the menu button to the "Logout" entry, the dialog and its
    // dismissal, checking the history at each change of screen.
    void overflowMenuOpensItsDialog()
    {
        startClient(testConfiguration());
        AppContext *context = m_client->context();
        context->navigation()->push(createScreen(*context, Screen::Kind::Vpn));
        QQuickItem *stack = findItem(content(), QStringLiteral("navigationStack"));
        // Waits for the push to settle, so that the button's position, mapped to the scene below,
        // is the final one.
        QTRY_VERIFY(!stack->property("busy").toBool());
        QQuickItem *button = findItem(content(), QStringLiteral("moreMenuButton"));
        QVERIFY(button);
        QVERIFY(button->isVisible());

        QTest::mouseClick(content()->window(), Qt::LeftButton, {},
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        QQuickItem *logout = nullptr;
        // The entry must both exist and be visible; the && keeps a failed lookup from being
        // dereferenced while the menu is opening.
        QTRY_VERIFY((logout = findItem(content(), QStringLiteral("overflowMenuItem0"))) && logout->isVisible());
        QCOMPARE(logout->property("text").toString(), QStringLiteral("Logout"));
        QCOMPARE(findItem(content(), QStringLiteral("overflowMenuItem1"))->property("text").toString(),
                 QStringLiteral("Refresh VPN Services"));
        QTRY_COMPARE(logout->height(), 48.0);
        QStringList missing = itemsWithoutNames(content());
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));

        QTest::mouseClick(content()->window(), Qt::LeftButton, {},
                          logout->mapToScene(QPointF(logout->width() / 2, logout->height() / 2)).toPoint());
        // The dialog is itself a screen on the history, above the Vpn screen.
        QCOMPARE(context->navigation()->top()->kind(), Screen::Kind::Dialog);
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = findItem(content(), QStringLiteral("dialogCard"))) && card->isVisible());
        QCOMPARE(findItem(card, QStringLiteral("dialogTitle"))->property("text").toString(), QStringLiteral("Logout"));
        QCOMPARE(findItem(card, QStringLiteral("dialogConfirm"))->property("text").toString(), QStringLiteral("Logout"));
        // Checked a second time because the dialog has brought items that were not there when the
        // menu was open.
        missing = itemsWithoutNames(content());
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));

        // A click beside the card answers "Cancel".
        QTest::mouseClick(content()->window(), Qt::LeftButton, {}, QPoint(5, 5));
        // Vpn on top again means that only the dialog was taken off and the screen beneath it was
        // kept.
        QCOMPARE(context->navigation()->top()->kind(), Screen::Kind::Vpn);
        QTRY_VERIFY(!findItem(content(), QStringLiteral("dialogCard")));
    }

    // startClient() verifies that start() succeeds, so this error reaches the user through the
    // window and not through the return value.
    void startErrorIsReadableInTheWindow()
    {
        startClient(QByteArray(""));
        QQuickItem *error = findItem(content(), QStringLiteral("startError"));
        QVERIFY(error);
        QTRY_VERIFY(error->isVisible());
        const QString message = findItem(error, QStringLiteral("startErrorMessage"))->property("text").toString();
        QVERIFY2(message.contains(QStringLiteral("empty")), qPrintable(message));
        // The stack still exists in this state and is merely hidden, so the lookup is expected to
        // find it.
        QVERIFY(!findItem(content(), QStringLiteral("navigationStack"))->isVisible());
        const QStringList missing = itemsWithoutNames(content());
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }
};

// The .moc file is included here because LeavingScreen and ViewsTest declare Q_OBJECT in a source
// file and not in a header.
QTEST_MAIN(ViewsTest)
#include "tst_views.moc"
