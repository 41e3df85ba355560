#include "testsupport.h"

#include "ui/messagebar.h"
#include "ui/navigationhistory.h"
#include "ui/screen.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// A screen that counts the ticks of its own timer, as screens with running
// timers do.
class TickingScreen : public Screen
{
public:
    TickingScreen(AppContext &context, Kind kind = Kind::Vpn, int *ticks = nullptr)
        : Screen(kind, context)
        , m_ticks(ticks)
    {
    }
    QUrl viewUrl() const override { return {}; }
    void start() override
    {
        ++started;
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            if (m_ticks)
                ++*m_ticks;
        });
        timer->start(5);
    }
    int started = 0;

private:
    int *m_ticks;
};

} // namespace

class NavigationTest : public QObject
{
    Q_OBJECT

private slots:
    void pushKeepsBeneathAndPopReturns()
    {
        TestServices t;
        NavigationHistory &history = t.navigation;
        int beneathTicks = 0;
        history.push(std::make_unique<TickingScreen>(t.context, Screen::Kind::Vpn, &beneathTicks));
        history.push(std::make_unique<TickingScreen>(t.context, Screen::Kind::ServiceDetail));
        QCOMPARE(history.depth(), 2);
        QCOMPARE(history.top()->kind(), Screen::Kind::ServiceDetail);

        // The screen beneath keeps running while covered.
        QTRY_VERIFY(beneathTicks > 2);

        QVERIFY(history.pop());
        QCOMPARE(history.top()->kind(), Screen::Kind::Vpn);
        // The last entry is never popped: the window always shows a screen.
        QVERIFY(!history.pop());
        QCOMPARE(history.depth(), 1);
    }

    // At the end of the client every screen goes at once, also one that has
    // just left and waits for the next turn of the event loop, so that none
    // outlives the services it uses.
    void clearDeletesEveryScreenAtOnce()
    {
        TestServices t;
        NavigationHistory &history = t.navigation;
        history.push(std::make_unique<TickingScreen>(t.context, Screen::Kind::Vpn));
        const QPointer<Screen> left = history.top();
        history.replace(std::make_unique<TickingScreen>(t.context, Screen::Kind::ServiceDetail));
        history.push(std::make_unique<TickingScreen>(t.context, Screen::Kind::Servers));
        const QPointer<Screen> beneath = history.at(0);
        const QPointer<Screen> top = history.top();
        QVERIFY(left && !left->isActive()); // discarded, not deleted yet
        QSignalSpy removed(&history, &NavigationHistory::entryRemoved);

        history.clear();

        QCOMPARE(history.depth(), 0);
        QVERIFY(!left && !beneath && !top);
        QCOMPARE(removed.count(), 2); // the views of both open entries are let go of first
    }

    void replaceDeletesTheEntryAndEndsItsTimers()
    {
        TestServices t;
        NavigationHistory &history = t.navigation;
        int ticks = 0;
        history.push(std::make_unique<TickingScreen>(t.context, Screen::Kind::Splash, &ticks));
        QPointer<Screen> splash = history.top();
        QTRY_VERIFY(ticks > 0);

        QSignalSpy removed(&history, &NavigationHistory::entryRemoved);
        auto next = std::make_unique<TickingScreen>(t.context, Screen::Kind::Login);
        TickingScreen *login = next.get();
        history.replace(std::move(next));

        QCOMPARE(removed.count(), 1);
        QVERIFY(!splash->isActive()); // ended at once
        QCOMPARE(history.depth(), 1);
        QCOMPARE(history.top(), login);
        QCOMPARE(login->started, 1);
        const int ticksAtReplace = ticks;
        QTRY_VERIFY(splash.isNull()); // and deleted right after
        QTest::qWait(30);
        QCOMPARE(ticks, ticksAtReplace);
    }

    void aSessionAnswerDoesNotReachAnEndedScreen()
    {
        TestServices t;
        struct AskingScreen : Screen
        {
            AskingScreen(AppContext &c, int &answers) : Screen(Kind::Vpn, c), answers(answers) {}
            QUrl viewUrl() const override { return {}; }
            void start() override { withSession([this](SessionStore &) { ++answers; }); }
            int &answers;
        };
        int answers = 0;
        t.navigation.push(std::make_unique<AskingScreen>(t.context, answers));
        t.navigation.push(std::make_unique<AskingScreen>(t.context, answers));
        QVERIFY(t.navigation.pop()); // before the store has answered
        QTRY_VERIFY(t.session.isLoaded());
        QTest::qWait(20);
        QCOMPARE(answers, 1); // only the screen still shown got its answer
    }

    void dialogIsAnEntryThatAScreenCanReplace()
    {
        TestServices t;
        NavigationHistory &history = t.navigation;
        history.push(std::make_unique<TickingScreen>(t.context, Screen::Kind::ServiceDetail));
        Screen *connection = history.top();
        history.push(std::make_unique<TickingScreen>(t.context, Screen::Kind::Dialog));
        QVERIFY(history.top()->isDialog());
        QPointer<Screen> dialog = history.top();

        // The dialog closes itself: only when it still is the top entry.
        QVERIFY(!history.popIfTop(connection));
        history.replace(std::make_unique<TickingScreen>(t.context, Screen::Kind::Servers));
        QVERIFY(!dialog->isActive());
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(history.depth(), 2);
        QCOMPARE(history.at(0), connection);
        QCOMPARE(history.top()->kind(), Screen::Kind::Servers);
    }

    void kindNames_data()
    {
        QTest::addColumn<Screen::Kind>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("splash") << Screen::Kind::Splash << "SplashScreen";
        QTest::newRow("login") << Screen::Kind::Login << "LoginScreen";
        QTest::newRow("services") << Screen::Kind::Vpn << "VpnScreen";
        QTest::newRow("connection") << Screen::Kind::ServiceDetail << "ServiceDetailScreen";
        QTest::newRow("settings") << Screen::Kind::Setting << "SettingScreen";
    }
    void kindNames()
    {
        QFETCH(Screen::Kind, kind);
        QFETCH(QString, name);
        TestServices t;
        QCOMPARE(TickingScreen(t.context, kind).kindName(), name);
    }

    void messageBarShowsForItsDurationAndCanBeCleared()
    {
        MessageBar bar;
        bar.show(QStringLiteral("Connected to VPN."), 80);
        QVERIFY(bar.isShown());
        QCOMPARE(bar.text(), QStringLiteral("Connected to VPN."));
        QTRY_VERIFY_WITH_TIMEOUT(!bar.isShown(), 2000);

        // A new message replaces the shown one and restarts its time.
        bar.show(QStringLiteral("first"), 60);
        QTest::qWait(40);
        bar.show(QStringLiteral("second"), 200);
        QTest::qWait(60);
        QVERIFY(bar.isShown());
        QCOMPARE(bar.text(), QStringLiteral("second"));

        bar.clear();
        QVERIFY(!bar.isShown());
        QCOMPARE(MessageBar::defaultDurationMs, 4000);
    }
};

QTEST_MAIN(NavigationTest)
#include "tst_navigation.moc"
