// Texts of the backend in every view that shows them, loaded offscreen as the
// client loads them, with the message bar and the dialog layer: each text
// field of the answers holds markup whose pictures point at a recording
// server on loopback. Each view shows the characters as they came, and
// nothing is fetched.
#include "testsupport.h"
#include "viewwindow.h"

#include "screens/dialogs/confirmationdialog.h"
#include "screens/screenfactory.h"
#include "screens/serverlist/serverlistscreen.h"
#include "session/sessionstore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The view that a row opens. Dialog stands apart: it is opened through ConfirmationDialog and not
// made by screenFor.
enum class View { Services, Connection, Servers, ServerList, Settings, Dialog };

// A ping program whose every server answers at once.
const QByteArray answeringPing = "#!/bin/sh\necho '64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=12.3 ms'\n";

QByteArray json(const QJsonObject &answer)
{
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// Every text item under `root` that holds markup and would read it as such.
QStringList readAsMarkup(QQuickItem *root)
{
    // Walks the tree of visual children and names each item found by its object name and text, so
    // that a failure shows where to look. A null root gives an empty list.
    QStringList found;
    if (!root)
        return found;
    // An item without this property gives an invalid value and is passed over, though its children
    // are still searched.
    const QVariant format = root->property("textFormat");
    const QString text = root->property("text").toString();
    // Anything but PlainText counts, automatic detection included, because that would take these
    // tags for markup.
    if (format.isValid() && text.contains(QLatin1String("<img")) && format.toInt() != Qt::PlainText)
        found.append(root->objectName() + QStringLiteral(": ") + text);
    for (QQuickItem *child : root->childItems())
        found += readAsMarkup(child);
    return found;
}

} // namespace

// Lets a View travel in a QVariant, as the data column and QFETCH need. The macro specializes a Qt
// template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(View)

class BackendTextViewsTest : public QObject
{
    Q_OBJECT

private:
    QTcpServer m_pictures; // where every picture of the markup points
    int m_fetches = 0;     // connections to it in this case
    QTemporaryDir m_programs;

    // Markup named `name`: pictures from the recording server over http and
    // https, and a bold name.
    QString markup(const QString &name) const
    {
        // Each arg call replaces every occurrence of the lowest remaining number, so the port
        // fills both %1 first and the name then fills each %2. The port exists only once
        // m_pictures listens, which initTestCase sees to before the data rows are built. The
        // "&amp;" would show as "&" if the text were read as markup.
        return QStringLiteral("<img src=\"http://127.0.0.1:%1/%2.png\"><img src=\"https://127.0.0.1:%1/%2.png\">"
                              "<b>%2</b> &amp; <i>more</i>")
            .arg(m_pictures.serverPort())
            .arg(name);
    }

    // The flag is a real picture and may be loaded, so it points at another port than the
    // recording server and does not add to m_fetches.
    QJsonObject serverRecord() const
    {
        return {{"id", 1},
                {"server_group_id", 4},
                {"server_group_name", markup("location")},
                {"server_name", markup("server")},
                {"server_ip", markup("address")},
                {"server_ipv4", markup("ipv4")},
                {"flag", "//127.0.0.1:9/flags/de.svg"},
                {"status", "Online"},
                {"server_status", "Active"},
                {"ovpn", "client\ndev null\nremote 127.0.0.2 1194\n"}};
    }

    QJsonObject serviceDetail() const
    {
        return {{"success", true},
                {"service",
                 QJsonObject{{"id", 57},
                             {"username", "one-57"},
                             {"password", "vpn-pass-57"},
                             {"onlineusers", 0},
                             {"max_connections", 3},
                             {"server", QJsonArray{serverRecord()}}}}};
    }

    // The id is part of the names, so each row of the list has texts of its own: 31 gives "plan31"
    // and "due31".
    QJsonObject serviceEntry(int id) const
    {
        return {{"id", id},
                {"status", "active"},
                {"products", QJsonObject{{"title", markup(QStringLiteral("plan%1").arg(id))}}},
                {"next_due_date", markup(QStringLiteral("due%1").arg(id))}};
    }

    // The due date is a parameter because the view treats a readable date differently from other
    // text. The device counts are markup here, though serviceDetail sends numbers.
    QJsonObject settingsAnswer(const QJsonValue &dueDate) const
    {
        return {{"success", true},
                {"service",
                 QJsonObject{{"next_due_date", dueDate},
                             {"products", QJsonObject{{"title", markup("plan")}}},
                             {"onlineusers", markup("online")},
                             {"max_connections", markup("allowed")}}}};
    }

    QJsonObject refusal() const { return {{"success", false}, {"message", markup("refusal")}}; }

    // The server list gets its record through its arguments, so its data row needs no backend
    // answer. Dialog gives a null pointer, which must not be pushed.
    std::unique_ptr<Screen> screenFor(View view, AppContext &context) const
    {
        switch (view) {
        case View::Services:
            return createScreen(context, Screen::Kind::Vpn);
        case View::Connection:
            return createScreen(context, Screen::Kind::ServiceDetail, qint64(57));
        case View::Servers:
            return createScreen(context, Screen::Kind::Servers);
        case View::ServerList:
            return createScreen(context, Screen::Kind::ServerList,
                                QVariant::fromValue(ServerListArguments{QJsonArray{serverRecord()}, 4, 57}));
        case View::Settings:
            return createScreen(context, Screen::Kind::Setting);
        case View::Dialog:
            break;
        }
        return {};
    }

private slots:
    void initTestCase();
    // Runs before every data row, so a fetch is counted for the view that caused it.
    void init() { m_fetches = 0; }
    void backendTextIsShownAsItsCharacters_data();
    void backendTextIsShownAsItsCharacters();
};

void BackendTextViewsTest::initTestCase()
{
    // No port is given, so the system picks a free one, and markup asks for it later.
    QVERIFY(m_pictures.listen(QHostAddress::LocalHost));
    connect(&m_pictures, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so all of them are taken.
        while (QTcpSocket *socket = m_pictures.nextPendingConnection()) {
            // Counted on connecting, before anything is read, so an https picture counts too
            // although no TLS handshake ever completes.
            ++m_fetches;
            socket->abort();
            socket->deleteLater();
        }
    });
    QVERIFY(m_programs.isValid());
    QVERIFY(writeScript(m_programs.filePath(QStringLiteral("ping")), answeringPing));
}

void BackendTextViewsTest::backendTextIsShownAsItsCharacters_data()
{
    // "answer" is the body of the backend's reply, and it is empty for views that get their texts
    // in another way.
    QTest::addColumn<View>("view");
    QTest::addColumn<QByteArray>("answer");
    // The object names of the texts and what each shows.
    QTest::addColumn<QVariantMap>("shown");

    const QJsonObject services{{"data", QJsonArray{serviceEntry(31), serviceEntry(32)}}};
    // A due date that cannot be read as a date follows "Due on " unchanged.
    QTest::newRow("services list rows")
        << View::Services << json({{"success", true}, {"services", services}})
        << QVariantMap{{"serviceTitle0", markup("plan31")},
                       {"serviceDue0", "Due on " + markup("due31")},
                       {"serviceTitle1", markup("plan32")},
                       {"serviceDue1", "Due on " + markup("due32")}};
    QTest::newRow("services refused") << View::Services << json(refusal())
                                      << QVariantMap{{"messageBarText", markup("refusal")}};
    // The answer's only server fills all three tiles, so each shows the same name and address.
    QTest::newRow("connection screen tiles")
        << View::Connection << json(serviceDetail())
        << QVariantMap{{"currentServerTitle", markup("server")},
                       {"currentServerSubtitle", markup("address")},
                       {"recentLocationTitle", markup("server")},
                       {"recentLocationSubtitle", markup("address")},
                       {"smartLocationTitle", markup("server")},
                       {"smartLocationSubtitle", markup("address")}};
    QTest::newRow("connection refused") << View::Connection << json(refusal())
                                        << QVariantMap{{"messageBarText", markup("refusal")}};
    // Rows of this screen show the name of the location, not that of the server.
    QTest::newRow("servers screen rows") << View::Servers << json(serviceDetail())
                                         << QVariantMap{{"serverTitle0", markup("location")}};
    QTest::newRow("servers refused") << View::Servers << json(refusal())
                                     << QVariantMap{{"messageBarText", markup("refusal")}};
    QTest::newRow("server list rows") << View::ServerList << QByteArray()
                                      << QVariantMap{{"serverTitle0", markup("server")},
                                                     {"serverSubtitle0", markup("address")}};
    // The email comes from the stored session and not from the answer. The device row joins two
    // backend texts with a slash, so both have to survive in one item.
    QTest::newRow("settings rows") << View::Settings << json(settingsAnswer("2031-01-31"))
                                   << QVariantMap{{"emailRowValue", markup("email")},
                                                  {"servicesRowValue", markup("plan")},
                                                  {"devicesRowValue", markup("online") + "/" + markup("allowed")}};
    // Text that is no date is shown as it came.
    QTest::newRow("settings with a date it cannot read")
        << View::Settings << json(settingsAnswer(markup("due"))) << QVariantMap{{"expiresRowValue", markup("due")}};
    // A dialog draws whatever its asker gives it, buttons included.
    QTest::newRow("dialog") << View::Dialog << QByteArray()
                            << QVariantMap{{"dialogTitle", markup("title")},
                                           {"dialogMessage", markup("question")},
                                           {"dialogCancel", markup("cancel")},
                                           {"dialogConfirm", markup("confirm")}};
}

void BackendTextViewsTest::backendTextIsShownAsItsCharacters()
{
    QFETCH(View, view);
    QFETCH(QByteArray, answer);
    QFETCH(QVariantMap, shown);

    ViewWindow client("https://127.0.0.1:9", m_programs.filePath(QStringLiteral("ping")));
    // The answer is in place before a view opens, so its first request already gets it.
    client.backend.answerWith(ScriptedHttpServer::json(answer));
    // Stored before any view opens; the service id matches the 57 of the answers.
    client.services.seed([this](SessionStore &store) {
        store.set(SessionKey::accessToken, QStringLiteral("t0k3n"));
        store.set(SessionKey::userId, QStringLiteral("7"));
        store.set(SessionKey::serviceId, QStringLiteral("57"));
        store.set(SessionKey::email, markup("email"));
    });
    // The message bar at the bottom of the window, as the client's main view holds it.
    client.engine.addImportPath(QStringLiteral("qrc:/")); // where the client's module keeps its QML types
    QQmlComponent hostComponent(&client.engine);
    // The inline source has no file of its own, so the address given with it serves as its base
    // for relative names and in error messages.
    hostComponent.setData("import TavrinVPN\nMessageBarHost {}",
                          QUrl(QStringLiteral("qrc:/tst_backendtextviews/Host.qml")));
    // The bar is passed as an initial property, so it is set before the component's bindings are
    // first evaluated. A component that failed to compile gives null, and the next check prints
    // why.
    std::unique_ptr<QObject> host(hostComponent.createWithInitialProperties(
        {{QStringLiteral("bar"), QVariant::fromValue(&client.services.messageBar)}}));
    QVERIFY2(host, qPrintable(hostComponent.errorString()));
    auto *hostItem = qobject_cast<QQuickItem *>(host.get());
    // This makes the host part of the window's scene but does not pass on ownership. The host is
    // declared after client and so is destroyed before the window.
    hostItem->setParentItem(client.window.contentItem());
    hostItem->setWidth(client.window.width());
    QVERIFY(QTest::qWaitForWindowExposed(&client.window));

    // The four texts are the title, the message, the cancel button and the confirm button, in that
    // order.
    if (view == View::Dialog)
        ConfirmationDialog::open(client.services.context,
                                 {markup("title"), markup("question"), markup("cancel"), markup("confirm")},
                                 [](ConfirmationDialog &dialog) { dialog.close(); });
    else
        client.services.navigation.push(screenFor(view, client.services.context));

    QQuickItem *content = client.window.contentItem();
    for (auto text = shown.cbegin(); text != shown.cend(); ++text) {
        // Views fill in only after the answer has arrived, so the item is waited for first; the
        // next line uses the pointer without checking it.
        QTRY_VERIFY2(findItem(content, text.key()), qPrintable(text.key()));
        QTRY_COMPARE(findItem(content, text.key())->property("text").toString(), text.value().toString());
    }
    // Searches the whole window, message bar included, so markup in an item that the row does not
    // name is found as well.
    const QStringList markupRead = readAsMarkup(content);
    QVERIFY2(markupRead.isEmpty(), qPrintable(markupRead.join(QLatin1Char('\n'))));
    // Pictures of a text read as markup are asked for as it is laid out.
    QTest::qWait(300);
    // Zero connections shows that no picture was requested over either scheme.
    QCOMPARE(m_fetches, 0);
}

QTEST_MAIN(BackendTextViewsTest)
#include "tst_backendtextviews.moc"
