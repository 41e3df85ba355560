// The views of the servers screen and the server list screen, loaded
// offscreen in a window of the client's size as the client loads them, over
// a scripted backend and a stand-in ping program: what the rows show, which
// rows are probed and how many ping programs run, and names for a screen
// reader in both themes.
#include "serverscreensfixture.h"

#include "app/mainwindow.h"
#include "screens/serverchoice/rowprobes.h"
#include "ui/picturenetworkaccess.h"
#include "ui/stackmirror.h"

#include <QAccessible>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace ServerScreensFixture;

namespace {

// A ping program that records the address of each start in `starts`, waits
// until `release` exists (30 seconds at the most) and then answers in 12 ms.
struct StandInPing
{
    // The empty for loop runs through the arguments and leaves the last one, the address, in addr.
    // The address is written before the waiting begins, so starts() also counts programs that have
    // not answered yet. The wait is 300 rounds of 0.1 seconds, which gives the 30 seconds.
    StandInPing()
    {
        const QByteArray folder = QFile::encodeName(dir.path());
        writeScript(program(), "#!/bin/sh\nfor addr; do :; done\necho \"$addr\" >> '" + folder
                                   + "/starts'\ni=0\nwhile [ ! -e '" + folder
                                   + "/release' ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
                                     "echo \"64 bytes from $addr: icmp_seq=1 ttl=64 time=12.3 ms\"\n");
    }
    ~StandInPing() { release(); }

    QString program() const { return dir.filePath(QStringLiteral("ping")); }
    // Opening for writing creates the file, and its mere existence is the signal. It may be given
    // before any ping starts; each one then answers without waiting.
    void release() const { QFile(dir.filePath(QStringLiteral("release"))).open(QIODevice::WriteOnly); }
    // No file means that no ping has started yet, hence the empty list. Repeated addresses are
    // kept, so the size counts starts and not distinct servers.
    QStringList starts() const
    {
        QFile file(dir.filePath(QStringLiteral("starts")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
};

// Takes the address from the fixture's own server object, so the rule that turns an id into an
// address is not repeated here. Server 14, for example, has 127.0.0.15.
QString addressOf(int id)
{
    return server(id, 0, {}).value("server_ip").toString();
}

// A client with its window showing the screens of its navigation history.
struct ViewClient
{
    ViewClient(const QJsonArray &servers, const QString &pingProgram)
        : client(servers, pingProgram)
        , mirror(&client.services.navigation, &engine)
    {
        // The engine gets its network access and the context before any screen is opened, because
        // a view needs both as soon as it loads.
        PictureNetworkAccess::installOn(engine);
        client.services.context.attachTo(&engine);
        // The window stands in for the client's stack of views: each pushed view is placed in it,
        // fills it and becomes the one that item() searches.
        QObject::connect(&mirror, &StackMirror::pushView, &window, [this](QQuickItem *view) {
            view->setParentItem(window.contentItem());
            view->setSize(window.size());
            shown = view;
        });
        window.resize(MainWindow::startSize);
        window.show();
    }

    // Searches the latest view only and gives null for an unknown name. text() and click() use the
    // result unchecked, so their item has to exist.
    QQuickItem *item(const QString &name) const { return findItem(shown, name); }
    QString text(const QString &name) const { return item(name)->property("text").toString(); }
    void click(const QString &name)
    {
        QQuickItem *target = item(name);
        // The mouse event needs window coordinates, so the item's centre is mapped to the scene.
        // The item must lie inside the window for the click to reach it.
        QTest::mouseClick(&window, Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    // The rows the list has made items for.
    int drawnRows() const
    {
        // Counts upwards from row 0 and stops at the first gap, so the number is meaningful only
        // while the list stands at its top. Once row 0 is scrolled away and its item dropped, the
        // result is 0.
        int drawn = 0;
        while (item(QStringLiteral("serverRow%1").arg(drawn)))
            ++drawn;
        return drawn;
    }

    // The order of the members matters: the mirror is given the addresses of the engine and of the
    // client's history, so it comes after both. Destruction runs in reverse, so the engine
    // outlives the window and the items in it.
    QQmlEngine engine;
    QQuickWindow window;
    Client client;
    StackMirror mirror;
    QPointer<QQuickItem> shown;
};

// Accessibility is switched on by hand, since no screen reader does it in a test run. An item
// without an interface gives an empty string, which fails the comparisons.
QString accessibleText(QQuickItem *item, QAccessible::Text text)
{
    QAccessible::setActive(true);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
    return accessible ? accessible->text(text) : QString();
}

// Each server has a location of its own, so the count is also the number of rows. Names are padded
// to three digits: id 7 becomes "Location 007", so a search for "Location 0" finds 001 to 099.
QJsonArray numberedLocations(int count)
{
    QJsonArray servers;
    for (int id = 1; id <= count; ++id)
        servers.append(server(id, id, QStringLiteral("Location %1").arg(id, 3, 10, QLatin1Char('0'))));
    return servers;
}

} // namespace

// Each test creates its StandInPing before its ViewClient. The client is thus destroyed first, and
// the ping program and its folder last as long as the client that starts it.
class ServerScreensViewTest : public QObject
{
    Q_OBJECT

private slots:
    void onlyDrawnRowsAreProbed();
    void whileLoadingOnlyTheSpinnerShows();
    void rowsShowAndLeadOn();
    void everythingIsNamed_data();
    void everythingIsNamed();
};

void ServerScreensViewTest::onlyDrawnRowsAreProbed()
{
    StandInPing ping;
    ViewClient view(numberedLocations(300), ping.program());
    view.client.signIn();
    ServersScreen *screen = view.client.openServers();
    QTRY_VERIFY(!screen->isLoading());
    QVERIFY(QTest::qWaitForWindowExposed(&view.window));
    // More rows than may be probed at once are needed here, or no row would have to wait and the
    // queue would go untested.
    QTRY_VERIFY(view.drawnRows() > RowProbes::maxRunning);
    const int drawn = view.drawnRows();
    // Far fewer than the 300 rows may have items, which shows that the list makes them only for
    // the part in view and near it.
    QVERIFY2(drawn < 40, qPrintable(QString::number(drawn)));

    // The first rows measure, the other drawn rows wait their turn.
    QTRY_COMPARE(ping.starts().size(), RowProbes::maxRunning);
    // None of the programs ends before release(), so the places stay taken. The pause gives a
    // probe beyond the limit the time to start and be counted.
    QTest::qWait(300);
    QCOMPARE(ping.starts().size(), RowProbes::maxRunning);
    QStringList first = ping.starts();
    // The programs run side by side and may write their lines in any order.
    first.sort();
    QCOMPARE(first, QStringList({addressOf(1), addressOf(2), addressOf(3), addressOf(4)}));

    // The search draws every row anew; rows already waiting or measuring get no second probe.
    const QPointer<QQuickItem> firstRow = view.item(QStringLiteral("serverRow0"));
    view.item(QStringLiteral("serverSearch"))->setProperty("text", QStringLiteral("Location 0"));
    QCOMPARE(screen->rows().rowCount(), 99);
    // The old item's deletion proves that the list was really drawn anew; otherwise the count
    // below would say nothing about repeated probes.
    QTRY_VERIFY(!firstRow);
    QVERIFY(view.item(QStringLiteral("serverRow0")));
    QTest::qWait(300);
    QCOMPARE(ping.starts().size(), RowProbes::maxRunning);

    // Rows scrolled away before their probe started leave the queue; a
    // result redraws its own row only.
    QMetaObject::invokeMethod(view.item(QStringLiteral("serversList")), "positionViewAtEnd");
    // Set up before the programs are released, so that no result's redraw is missed.
    QSignalSpy redrawn(&screen->rows(), &QAbstractItemModel::dataChanged);
    ping.release();
    // The search left 99 rows, so 98 is the last one and is in view only after the scroll. The
    // answer of 12.3 ms counts as very good.
    QTRY_COMPARE(view.item(QStringLiteral("serverQuality98"))->property("source").toUrl(),
                 QUrl(QStringLiteral("qrc:/assets/vgood.png")));
    QCOMPARE(accessibleText(view.item(QStringLiteral("serverQuality98")), QAccessible::Name),
             QStringLiteral("Very good connection"));
    QStringList started = ping.starts();
    QCOMPARE(started.removeDuplicates(), 0); // no row was measured twice at once
    // Ids 1 to 4 were already being measured. The ids from 5 on were drawn at first but still
    // waiting when the list moved, so they must never have been started. With 20 rows drawn, this
    // checks ids 5 to 19.
    for (int skipped = 5; skipped < drawn; ++skipped)
        QVERIFY2(!started.contains(addressOf(skipped)), qPrintable(addressOf(skipped)));
    QVERIFY2(started.size() < 40, qPrintable(QString::number(started.size())));
    // Without this the loop below would also pass if no redraw had been reported at all.
    QVERIFY(!redrawn.isEmpty());
    // The signal's first two arguments are the top left and bottom right cells of the change;
    // equal row numbers mean that a single row was redrawn.
    for (const QList<QVariant> &change : std::as_const(redrawn))
        QCOMPARE(change.at(0).toModelIndex().row(), change.at(1).toModelIndex().row());
}

void ServerScreensViewTest::whileLoadingOnlyTheSpinnerShows()
{
    StandInPing ping;
    ViewClient view({}, ping.program());
    // The backend leaves the request unanswered, so the screen stays in its loading state for as
    // long as the test looks at it.
    view.client.backend.answerWith(ScriptedHttpServer::Answer{200, {}, {}, ScriptedHttpServer::Answer::Kind::Silence});
    view.client.signIn();
    view.client.openServers();
    // Once the request has arrived, loading is known to be under way, and the checks below do not
    // look at a screen that has yet to begin.
    QTRY_COMPARE(view.client.backend.requests().size(), 1);
    QVERIFY(view.item(QStringLiteral("serversProgress"))->isVisible());
    QVERIFY(!view.item(QStringLiteral("serversList"))->isVisible());
    QVERIFY(!view.item(QStringLiteral("backButton"))->isVisible());
    QCOMPARE(view.text(QStringLiteral("serversTitle")), QStringLiteral("Servers List"));
}

void ServerScreensViewTest::rowsShowAndLeadOn()
{
    StandInPing ping;
    ping.release();
    // Servers 11, 13 and 14 share location 1 and become a single row, "Alpha" with three
    // locations; Beta is row 1. Server 14 has a null flag, which the server list further down
    // shows with the substitute picture.
    ViewClient view({server(11, 1, "Alpha"), server(12, 2, "Beta"), server(13, 1, "Alpha"),
                     with(server(14, 1, "Alpha"), "flag", QJsonValue::Null)},
                    ping.program());
    view.client.signIn();
    ServersScreen *screen = view.client.openServers();
    QTRY_VERIFY(!screen->isLoading());
    QVERIFY(QTest::qWaitForWindowExposed(&view.window));
    QTRY_VERIFY(view.item(QStringLiteral("serverRow1")));
    QVERIFY(view.item(QStringLiteral("backButton"))->isVisible());
    QVERIFY(!view.item(QStringLiteral("serversProgress"))->isVisible());
    QCOMPARE(view.text(QStringLiteral("serverTitle0")), QStringLiteral("Alpha"));
    QCOMPARE(view.text(QStringLiteral("serverSubtitle0")), QStringLiteral("3 Locations"));
    QCOMPARE(view.text(QStringLiteral("serverButton1")), QStringLiteral("Connect"));
    QCOMPARE(accessibleText(view.item(QStringLiteral("serverButton1")), QAccessible::Name), QStringLiteral("Connect"));
    // The caption is the same on different rows, so the description adds the row's title and
    // subtitle to tell the buttons apart for a screen reader.
    QCOMPARE(accessibleText(view.item(QStringLiteral("serverButton1")), QAccessible::Description),
             QStringLiteral("Beta, 1 Locations"));
    // The row takes the flag of server 11, the first of its group. Only the address is compared;
    // whether the picture loads does not matter here.
    QCOMPARE(view.item(QStringLiteral("serverFlag0"))->property("source").toUrl(),
             QUrl(QStringLiteral("https://127.0.0.1:9/flags/11.svg")));
    QTRY_COMPARE(view.item(QStringLiteral("serverQuality1"))->property("source").toUrl(),
                 QUrl(QStringLiteral("qrc:/assets/vgood.png")));
    QCOMPARE(view.item(QStringLiteral("serverSearch"))->property("placeholderText").toString(),
             QStringLiteral("Search server"));

    // Typing filters as it goes; a text that finds nothing says so.
    view.click(QStringLiteral("serverSearch"));
    QTest::keyClick(&view.window, 'B');
    QTest::keyClick(&view.window, 'E');
    // The capitals find "Beta", so the search ignores case.
    QCOMPARE(screen->searchText(), QStringLiteral("BE"));
    QTRY_COMPARE(view.text(QStringLiteral("serverTitle0")), QStringLiteral("Beta"));
    QVERIFY(!view.item(QStringLiteral("noServersFound"))->isVisible());
    QTest::keyClick(&view.window, 'x');
    QTRY_VERIFY(view.item(QStringLiteral("noServersFound"))->isVisible());
    QCOMPARE(view.text(QStringLiteral("noServersFound")), QStringLiteral("No Servers Found"));
    QTRY_VERIFY(!view.item(QStringLiteral("serverRow0")));
    // One backspace for each of the three letters typed, which empties the search and brings both
    // rows back.
    for (int erase = 0; erase < 3; ++erase)
        QTest::keyClick(&view.window, Qt::Key_Backspace);

    // A location of several servers leads to their list; its back arrow to a new servers screen.
    QTRY_VERIFY(view.item(QStringLiteral("serverRow1")));
    view.click(QStringLiteral("serverButton0"));
    QCOMPARE(view.client.services.navigation.top()->kind(), Screen::Kind::ServerList);
    // The history changes at once, but the view follows through the mirror, so the test waits for
    // the new view before it reads any rows from it.
    QTRY_COMPARE(view.shown->objectName(), QStringLiteral("ServerListScreen"));
    // The list holds the servers of location 1 in their given order, 11, 13 and 14, so row 2 is
    // server 14. Here the title names the server and the subtitle gives its address.
    QTRY_COMPARE(view.text(QStringLiteral("serverTitle2")), QStringLiteral("Server 14"));
    QCOMPARE(view.text(QStringLiteral("serverSubtitle2")), QStringLiteral("127.0.0.15"));
    QVERIFY(view.item(QStringLiteral("serverNoLocation2"))->isVisible());
    QVERIFY(!view.item(QStringLiteral("serverFlag2"))->isVisible());
    view.click(QStringLiteral("backButton"));
    QCOMPARE(view.client.services.navigation.top()->kind(), Screen::Kind::Servers);
}

void ServerScreensViewTest::everythingIsNamed_data()
{
    QTest::addColumn<Screen::Kind>("screen");
    QTest::addColumn<bool>("dark");
    QTest::newRow("servers, light") << Screen::Kind::Servers << false;
    QTest::newRow("servers, dark") << Screen::Kind::Servers << true;
    QTest::newRow("list, light") << Screen::Kind::ServerList << false;
    QTest::newRow("list, dark") << Screen::Kind::ServerList << true;
}

// Server 12 is given an undefined flag where the test above uses null, and server 13 has an empty
// address. The substitute picture and a row without a measurement thus come under the check for
// names too.
void ServerScreensViewTest::everythingIsNamed()
{
    QFETCH(Screen::Kind, screen);
    QFETCH(bool, dark);
    StandInPing ping;
    // One row is measured, the other is not yet: both are named.
    const QJsonArray servers{server(11, 1, "Alpha"), with(server(12, 1, "Alpha"), "flag", QJsonValue::Undefined),
                             with(server(13, 2, "Beta"), "server_ip", "")};
    ViewClient view(servers, ping.program());
    // The argument states the theme wanted, true for dark, and is set before the view is made so
    // that the view is drawn in it from the start.
    view.client.services.themeProvider.toggleTheme(dark);
    view.client.signIn();
    if (screen == Screen::Kind::Servers) {
        ServersScreen *opened = view.client.openServers();
        QTRY_VERIFY(!opened->isLoading());
    } else {
        // The server list is handed its servers directly, so there is no loading to wait for as in
        // the branch above.
        view.client.openServerList(servers, 1);
    }
    QVERIFY(QTest::qWaitForWindowExposed(&view.window));
    QTRY_VERIFY(view.item(QStringLiteral("serverRow1")));
    // Waits for the pictures to finish loading, so that the search for missing names looks at the
    // completed rows.
    QTRY_COMPARE(view.item(QStringLiteral("serverQuality1"))->property("status").toInt(), 1); // Image.Ready
    if (screen == Screen::Kind::ServerList)
        QTRY_COMPARE(view.item(QStringLiteral("serverNoLocation1"))->property("status").toInt(), 1);

    QStringList missing = itemsWithoutNames(view.shown);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    if (screen == Screen::Kind::Servers) {
        // No location contains "xyz", so the message for an empty result appears. It is hidden
        // while there are rows, so the first pass could not cover it in its visible state.
        view.item(QStringLiteral("serverSearch"))->setProperty("text", QStringLiteral("xyz"));
        QTRY_VERIFY(view.item(QStringLiteral("noServersFound"))->isVisible());
        missing = itemsWithoutNames(view.shown);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }
}

QTEST_MAIN(ServerScreensViewTest)
#include "tst_serverscreensview.moc"
