/*
 * Checks the API client against a local server built on plain sockets, so that a test controls and
 * sees the exact bytes in both directions. A test gives the server a scripted answer and hands a
 * request to run(), which sends it and turns the event loop until the callback has come or ten
 * seconds are over. The result is then compared with the expected one, and often with what the
 * server recorded: requests, connections, and who closed them. The last tests need no server and
 * feed JSON straight to the helpers that read an answer, a server list and a flag.
 */
#include "api/backendapi.h"
#include "scriptedhttpserver.h"
#include "selfsignedidentity.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSet>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace {

// One request as the server received it: its exact bytes, and its parts.
struct ReceivedRequest
{
    // Request line, header block and body, up to the announced Content-Length and no further.
    QByteArray raw;
    // In the order they arrived, with names as written and values trimmed. A repeated name keeps
    // an entry for each time it came.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Looks at names alone, without regard to case, as HTTP does.
    bool hasHeader(const QByteArray &name) const
    {
        return std::any_of(headers.cbegin(), headers.cend(),
                           [&name](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    }
};

// An HTTP server on 127.0.0.1 (HTTPS with a TLS configuration) that records
// every request byte for byte and answers with scripted bytes: once the
// request is whole it waits `delayMs`, writes `answer` (nothing at all when it
// is empty; a few bytes every `trickleGapMs` when that is set) and closes the
// connection, or keeps it open or stays silent.
class RawHttpServer : public QObject
{
public:
    // Close ends the connection after the last byte. KeepOpen leaves it open, so that a disconnect
    // can only be the client's doing. StaySilent leaves it open too, but writes nothing, whatever
    // `answer` holds.
    enum class Then { Close, KeepOpen, StaySilent };

    // Read at the moment of writing, not when the connection comes in, so a test may change it
    // between two requests.
    QByteArray answer;
    int delayMs = 0;
    int trickleGapMs = 0;
    Then then = Then::Close;

    QList<ReceivedRequest> requests;
    // Also counts bytes that never made up a whole request, which `requests` would not show.
    qint64 receivedBytes = 0;
    int connections = 0;
    // Disconnects of sockets that are not in m_closedByServer.
    int endedByClient = 0;

    explicit RawHttpServer(const std::optional<QSslConfiguration> &tls = std::nullopt)
        : m_scheme(tls ? QStringLiteral("https") : QStringLiteral("http"))
        , m_server(ScriptedHttpServer::listener(tls))
    {
        // Port 0 lets the system pick a free port. baseUrl() and hostHeader() read it back from
        // the listener, so a test never depends on a fixed number.
        m_server->listen(QHostAddress::LocalHost, 0);
        // A TLS connection is pending only once its handshake is done.
        connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            // One signal may stand for several connections, so the queue is emptied each time.
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                accept(socket);
        });
    }

    QString baseUrl() const
    {
        return QStringLiteral("%1://127.0.0.1:%2/api").arg(m_scheme).arg(m_server->serverPort());
    }
    QByteArray hostHeader() const { return "127.0.0.1:" + QByteArray::number(m_server->serverPort()); }

private:
    void accept(QTcpSocket *socket)
    {
        ++connections;
        // The listener hands the socket out as its own child; from here on it belongs to this
        // object.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // A request may arrive in several reads, so the bytes gather here, one buffer per
            // socket, until parse() finds a whole request. A POST whose head comes first waits for
            // its body.
            QByteArray &pending = m_pending[socket];
            const QByteArray bytes = socket->readAll();
            receivedBytes += bytes.size();
            pending += bytes;
            if (const std::optional<ReceivedRequest> request = parse(pending)) {
                requests.append(*request);
                pending.clear();
                // The socket is the timer's context, so a delayed answer is dropped if the socket
                // is deleted first. A delay of 0 still goes through the event loop.
                QTimer::singleShot(delayMs, socket, [this, socket] { respond(socket); });
            }
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (!m_closedByServer.contains(socket))
                ++endedByClient;
        });
    }

    // Writes the answer from byte `from` on and calls itself again while bytes are left. With
    // trickling, a 23-byte answer goes out as 8, 8 and 7 bytes: the third call has from = 16,
    // mid() stops at the end, and 24 is not below 23. Without trickling the first call writes
    // everything. An empty answer writes nothing and goes straight to the closing step.
    void respond(QTcpSocket *socket, qsizetype from = 0)
    {
        if (then == Then::StaySilent)
            return;
        const qsizetype size = trickleGapMs > 0 ? 8 : answer.size() - from;
        socket->write(answer.mid(from, size));
        if (from + size < answer.size()) {
            QTimer::singleShot(trickleGapMs, socket, [=, this] { respond(socket, from + size); });
            return;
        }
        if (then == Then::Close) {
            // Has to come before the disconnect: with nothing left to write, the socket can report
            // `disconnected` from within the next call, and the handler would count it as the
            // client's.
            m_closedByServer.insert(socket);
            socket->disconnectFromHost();
        }
    }

    // Gives nullopt as long as the request is incomplete, which tells the caller to keep the bytes
    // and wait. Both the blank line after the headers and the announced body must be there.
    static std::optional<ReceivedRequest> parse(const QByteArray &bytes)
    {
        const qsizetype headerEnd = bytes.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return std::nullopt;
        ReceivedRequest request;
        const QList<QByteArray> lines = bytes.left(headerEnd).split('\n');
        // Stays 0 when no length is announced, so a GET is whole at its blank line.
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
            if (line.left(colon).compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = line.mid(colon + 1).trimmed().toLongLong();
        }
        // The 4 is the length of the blank line's "\r\n\r\n", which `headerEnd` points to the
        // start of.
        if (bytes.size() < headerEnd + 4 + contentLength)
            return std::nullopt;
        request.raw = bytes.left(headerEnd + 4 + contentLength);
        request.body = bytes.mid(headerEnd + 4, contentLength);
        return request;
    }

    const QString m_scheme;
    std::unique_ptr<QTcpServer> m_server;
    // Bytes received since the last whole request of each socket.
    QHash<QTcpSocket *, QByteArray> m_pending;
    QSet<QTcpSocket *> m_closedByServer;
};

// Builds an answer that announces its exact length, so the client can tell where it ends without
// the connection closing. An empty `contentType` leaves that header out altogether.
QByteArray httpAnswer(const QByteArray &body, const QByteArray &contentType = "application/json",
                      const QByteArray &status = "200 OK")
{
    QByteArray bytes = "HTTP/1.1 " + status + "\r\n";
    if (!contentType.isEmpty())
        bytes += "Content-Type: " + contentType + "\r\n";
    return bytes + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// An answer without Content-Length: its body ends where the connection does.
QByteArray answerUntilClose(const QByteArray &body)
{
    // With Then::KeepOpen such an answer would never be complete; it needs a server that closes.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + body;
}

// A JSON object padded with spaces to exactly `size` bytes.
QByteArray objectOfSize(qint64 size)
{
    // These are 16 bytes, so `size` must be at least 16. Blanks after the object are valid JSON: a
    // limit of 1000 is met with 984 of them, and only the size can decide whether the answer is
    // read.
    const QByteArray object = R"({"success":true})";
    return object + QByteArray(size - object.size(), ' ');
}

using Request = std::function<void(const BackendApi &, const QObject *, BackendApi::Done)>;

// Wraps the call so that a table row can hold it and the test can make it later, once its server
// and BackendApi exist. The values are captured by copy because the arguments are gone by then.
Request loginRequest(const QString &email, const QString &password)
{
    return [=](const BackendApi &api, const QObject *receiver, BackendApi::Done done) {
        api.login(email, password, receiver, std::move(done));
    };
}

Request servicesRequest(const QString &accessToken = QStringLiteral("token-1"))
{
    return [=](const BackendApi &api, const QObject *receiver, BackendApi::Done done) {
        api.getServices(accessToken, receiver, std::move(done));
    };
}

Request socialLoginRequest()
{
    return [](const BackendApi &api, const QObject *receiver, BackendApi::Done done) {
        api.getSocialLogin(receiver, std::move(done));
    };
}

// The ids 57 and 12 come back in the query string that requestBytes() expects. Only the flag
// differs between rows.
Request serviceDetailRequest(bool connectionScreenForm)
{
    return [=](const BackendApi &api, const QObject *receiver, BackendApi::Done done) {
        api.getServiceDetail(QStringLiteral("57"), QStringLiteral("12"), QStringLiteral("token-1"),
                             connectionScreenForm, receiver, std::move(done));
    };
}

// Sends one request and waits for its answer; nullopt when none came.
std::optional<ApiResult> run(const BackendApi &api, const Request &request, bool *calledInsideTheCall = nullptr)
{
    // The request is tied to this object. If the wait below runs out, the receiver goes with the
    // function, and a late answer cannot write to `result`, which is gone as well.
    QObject receiver;
    std::optional<ApiResult> result;
    request(api, &receiver, [&result](const ApiResult &outcome) { result = outcome; });
    // Looked at before the event loop turns again: a value here means that the callback ran inside
    // the call itself.
    if (calledInsideTheCall)
        *calledInsideTheCall = result.has_value();
    // Ten seconds are well above the delays and shortened limits the tests set, so nullopt means
    // that no callback came, not even one reporting a failure.
    return QTest::qWaitFor([&result] { return result.has_value(); }, 10000) ? result : std::nullopt;
}

// The fields of a form body, decoded the way a web server does.
QList<std::pair<QString, QString>> decodeForm(const QByteArray &body)
{
    // The plus signs must turn into blanks before the percent decoding. "w%2Brd+x" first becomes
    // "w%2Brd x" and then "w+rd x"; the other way round, the encoded plus would end up as a blank
    // too.
    const auto decode = [](QByteArray text) {
        return QString::fromUtf8(QByteArray::fromPercentEncoding(text.replace('+', ' ')));
    };
    QList<std::pair<QString, QString>> fields;
    for (const QByteArray &pair : body.split('&')) {
        // Fields are cut apart while still encoded, so an & or = inside a value, sent as %26 or
        // %3D, does not split it.
        const qsizetype equals = pair.indexOf('=');
        fields.append({decode(pair.left(equals)), decode(pair.mid(equals + 1))});
    }
    return fields;
}

// Text that is not a JSON array gives an empty array, without an error.
QJsonArray jsonArray(const char *json)
{
    return QJsonDocument::fromJson(json).array();
}

// An entry without a numeric id shows up as 0, so a null or a nested array that was kept by
// mistake still makes the list differ.
QList<int> ids(const QJsonArray &servers)
{
    QList<int> result;
    for (const QJsonValue &server : servers)
        result.append(server.toObject().value(QLatin1String("id")).toInt());
    return result;
}

} // namespace

// Qt's meta-type system has to know these types before they can serve as table columns and be
// fetched with QFETCH.
Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(ApiResult::Failure)
Q_DECLARE_METATYPE(RawHttpServer::Then)

class BackendApiTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the slot ending in _data first to fill the table, then the slot of the same
    // name once per row. The two have to agree on column names and types, because QFETCH looks a
    // column up by its name.
    void requestBytes_data();
    void requestBytes();
    void formValuesArriveIntact_data();
    void formValuesArriveIntact();
    void eachRequestOnItsOwnConnection();
    void charset_data();
    void charset();
    void anyStatusWithAnObjectIsAnAnswer_data();
    void anyStatusWithAnObjectIsAnAnswer();
    void failuresWithoutAnswer_data();
    void failuresWithoutAnswer();
    void answerSizeLimit_data();
    void answerSizeLimit();
    void unreachableServer_data();
    void unreachableServer();
    void timeLimitOnlyForTheConnectionScreen_data();
    void timeLimitOnlyForTheConnectionScreen();
    void stalledServer_data();
    void stalledServer();
    void https_data();
    void https();
    void answerDroppedWhenReceiverIsGone();
    void secretsStayOffTheConsole();
    void envelope_data();
    void envelope();
    void usableServers_data();
    void usableServers();
    void flagAddress_data();
    void flagAddress();
};

// The lengths are written out by hand, so a change in the encoding of a body shows in two places:
// the Content-Length and the body itself.
void BackendApiTest::requestBytes_data()
{
    QTest::addColumn<Request>("request");
    // %1 stands for the server's host and port, <agent> for the client's User-Agent.
    QTest::addColumn<QByteArray>("expected");

    const QByteArray form = "Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\n";

    // The password mixes form delimiters with text outside ASCII. Each byte of its UTF-8 form is
    // escaped on its own: é is C3 A9 and takes six characters, ✓ takes nine, a blank takes one
    // plus sign. That makes 87 bytes in all.
    QTest::newRow("login") << loginRequest(QStringLiteral("user@example.com"), QStringLiteral("p&ss=w+rd Ünïcødé ✓"))
                           << "POST /api/login HTTP/1.1\r\nHost: %1\r\nUser-Agent: <agent>\r\n" + form + "Content-Length: 87\r\n"
              "Connection: close\r\n\r\n"
              "email=user%40example.com&password=p%26ss%3Dw%2Brd+%C3%9Cn%C3%AFc%C3%B8d%C3%A9+%E2%9C%93";
    // The caller passes five values, yet the body has six fields: `oauth_provider` is added by the
    // API call. The photo address is escaped as a whole, so its own ? and = do not end the field.
    QTest::newRow("mobileLogin") << Request([](const BackendApi &api, const QObject *receiver, BackendApi::Done done) {
        api.mobileLogin(QStringLiteral("g.user@example.com"), QStringLiteral("Zoë"), QStringLiteral("O'Brien-Smith"),
                        QStringLiteral("https://lh3.example.com/a/photo.jpg?sz=96"), QStringLiteral("1234567890"),
                        receiver, std::move(done));
    }) << "POST /api/mobilelogin HTTP/1.1\r\nHost: %1\r\nUser-Agent: <agent>\r\n" + form + "Content-Length: 180\r\n"
              "Connection: close\r\n\r\n"
              "email=g.user%40example.com&given_name=Zo%C3%AB&family_name=O%27Brien-Smith"
              "&avatar=https%3A%2F%2Flh3.example.com%2Fa%2Fphoto.jpg%3Fsz%3D96&oauth_uid=1234567890"
              "&oauth_provider=google";
    // Dot, tilde, underscore and hyphen stay as they are, while slash, plus and equals sign are
    // escaped. The provider field is again added by the call.
    QTest::newRow("loginWithApple") << Request([](const BackendApi &api, const QObject *receiver, BackendApi::Done done) {
        api.loginWithApple(QStringLiteral("c.1~x_y-z/AB+="), receiver, std::move(done));
    }) << "POST /api/loginwithapple HTTP/1.1\r\nHost: %1\r\nUser-Agent: <agent>\r\n" + form + "Content-Length: 50\r\n"
                                          "Connection: close\r\n\r\nid_token=c.1~x_y-z%2FAB%2B%3D&oauth_provider=apple";
    // The one GET here with a Content-Type, although it has no body. The header order is part of
    // the expectation, as everywhere in this table.
    QTest::newRow("getSocialLogin") << socialLoginRequest()
                                    << QByteArray("GET /api/getsocialloginurl HTTP/1.1\r\nHost: %1\r\nUser-Agent: <agent>\r\n"
                                                  "Content-Type: application/json\r\nAccept: application/json\r\n"
                                                  "Connection: close\r\n\r\n");
    // In a header the token goes out unchanged: the bar, slash, plus and equals sign would be
    // escaped in a form body but not here.
    QTest::newRow("getServices") << servicesRequest(QStringLiteral("42|tokEn/+="))
                                 << QByteArray("GET /api/services HTTP/1.1\r\nHost: %1\r\nUser-Agent: <agent>\r\n"
                                               "Authorization: Bearer 42|tokEn/+=\r\nConnection: close\r\n\r\n");
    QTest::newRow("getServiceDetail")
        << serviceDetailRequest(false)
        << QByteArray("GET /api/addon-modules/quelbinvpn?action=getservice&serviceid=57&userid=12 HTTP/1.1\r\n"
                      "Host: %1\r\nUser-Agent: <agent>\r\nAuthorization: Bearer token-1\r\nConnection: close\r\n\r\n");
    // Differs from the row before by the Accept header alone.
    QTest::newRow("getServiceDetail, connection screen")
        << serviceDetailRequest(true)
        << QByteArray("GET /api/addon-modules/quelbinvpn?action=getservice&serviceid=57&userid=12 HTTP/1.1\r\n"
                      "Host: %1\r\nUser-Agent: <agent>\r\nAuthorization: Bearer token-1\r\nAccept: application/json\r\n"
                      "Connection: close\r\n\r\n");
}

// Every header on the wire is listed: nothing else (no Accept, no cookies, no
// Accept-Language or Accept-Encoding) is sent. The User-Agent names the
// client, its version and the system.
void BackendApiTest::requestBytes()
{
    QFETCH(Request, request);
    QFETCH(QByteArray, expected);
    RawHttpServer server;
    server.answer = httpAnswer(R"({"success":true})");

    const std::optional<ApiResult> result = run(BackendApi(server.baseUrl()), request);

    QVERIFY(result && result->hasAnswer());
    // Comes before the access to requests[0], which needs at least one entry; a failed comparison
    // leaves the test here.
    QCOMPARE(server.requests.size(), 1);
    // The placeholders are filled in only now because the port is not known until the server
    // listens. The version comes from the build, so a new release does not break the rows.
    QCOMPARE(server.requests[0].raw,
             expected.replace("%1", server.hostHeader()).replace("<agent>", "TavrinVPN/" TAVRINVPN_VERSION " (Linux)"));
}

// These rows check the meaning of the body rather than its bytes: whatever escaping the client
// picks, a web server has to read the same values out of it.
void BackendApiTest::formValuesArriveIntact_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");

    QTest::newRow("delimiters, space, non-ASCII") << QStringLiteral("a+b@example.com") << QStringLiteral("p&s=s+w rd Ünïcødé ✓");
    QTest::newRow("percent and reserved") << QStringLiteral("x@y.z") << QStringLiteral("100% ~sure*!'()/?#[]");
    // Blanks at the ends and the line break are part of the values; trimming or converting them on
    // the way would change a password.
    QTest::newRow("spaces at the ends, line break") << QStringLiteral(" x@y.z ") << QStringLiteral(" two\r\nlines ");
    // Both fields must still be sent, with nothing after the equals sign. A null and an empty
    // QString compare as equal.
    QTest::newRow("empty") << QString() << QString();
}

void BackendApiTest::formValuesArriveIntact()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    RawHttpServer server;
    server.answer = httpAnswer(R"({"success":true})");

    QVERIFY(run(BackendApi(server.baseUrl()), loginRequest(email, password)));

    QCOMPARE(server.requests.size(), 1);
    const QList<std::pair<QString, QString>> expected{{QStringLiteral("email"), email},
                                                      {QStringLiteral("password"), password}};
    // Compares the order as well: email first, then password, and no further field.
    QCOMPARE(decodeForm(server.requests[0].body), expected);
}

// The server offers to keep the connection and sets a cookie; the client has to take up neither.
void BackendApiTest::eachRequestOnItsOwnConnection()
{
    RawHttpServer server;
    server.answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nSet-Cookie: session=abc\r\n"
                    "Connection: keep-alive\r\nContent-Length: 16\r\n\r\n{\"success\":true}";
    // The server never closes, so the disconnects counted below are all the client's.
    server.then = RawHttpServer::Then::KeepOpen;
    const BackendApi api(server.baseUrl());

    QVERIFY(run(api, servicesRequest()));
    // Starts after the first request has ended. A client that kept connections would use the first
    // one again, and the count below would be 1.
    QVERIFY(run(api, servicesRequest()));

    QCOMPARE(server.connections, 2);
    // The client closes each connection once its answer is read.
    QTRY_COMPARE(server.endedByClient, 2);
    QVERIFY(!server.requests[1].hasHeader("Cookie"));
}

void BackendApiTest::charset_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");

    const QString text = QStringLiteral("Ünï €");
    const QByteArray utf8Body = R"({"message":")" + text.toUtf8() + R"("})";
    // What a reader that ignores UTF-8 makes of the body, one character per byte. The text has 5
    // characters but 9 bytes, as Ü and ï take two each and € takes three, so the expected message
    // is 9 characters long.
    const QString utf8ReadAsLatin1 = QString::fromLatin1(text.toUtf8());

    // Without a charset the bytes are read as Latin-1, not as UTF-8, although the type is JSON.
    // The next two rows expect the same when there is no type at all or its charset is unknown.
    QTest::newRow("no charset") << QByteArray("application/json") << utf8Body << utf8ReadAsLatin1;
    QTest::newRow("no Content-Type") << QByteArray() << utf8Body << utf8ReadAsLatin1;
    QTest::newRow("unknown charset") << QByteArray("application/json; charset=x-no-such-set") << utf8Body
                                     << utf8ReadAsLatin1;
    QTest::newRow("utf-8") << QByteArray("application/json; charset=utf-8") << utf8Body << text;
    // The parameter is found whatever its case and without a blank before it, and the quotes do
    // not belong to the name.
    QTest::newRow("quoted, upper case") << QByteArray("application/json;Charset=\"UTF-8\"") << utf8Body << text;
    // DC and EF are Ü and ï as single bytes, which are not valid UTF-8 here. The C++ escape \xDC
    // ends before the n, since n is not a hex digit.
    QTest::newRow("iso-8859-1") << QByteArray("application/json; charset=iso-8859-1")
                                << QByteArray("{\"message\":\"\xDCn\xEF\"}") << QStringLiteral("Ünï");
    // Byte 80 tells the two sets apart: it is € in windows-1252 but a control character in
    // ISO-8859-1.
    QTest::newRow("windows-1252") << QByteArray("application/json; charset=windows-1252")
                                  << QByteArray("{\"message\":\"\xDCn\xEF \x80\"}") << text;
    // A header line that starts with a tab or blank continues the one before, so the charset has
    // to be found across the line break.
    QTest::newRow("folded onto a second line") << QByteArray("application/json;\r\n\tcharset=windows-1252")
                                               << QByteArray("{\"message\":\"\xDCn\xEF \x80\"}") << text;
}

void BackendApiTest::charset()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    RawHttpServer server;
    server.answer = httpAnswer(body, contentType);

    const std::optional<ApiResult> result = run(BackendApi(server.baseUrl()), servicesRequest());

    QVERIFY(result && result->hasAnswer());
    QCOMPARE(Envelope::message(*result->answer), message);
}

// A JSON object counts as an answer whatever the status says. Whether the call succeeded is read
// from the object alone, so a 302 can be a success here and a 401 without a "success" member is
// not.
void BackendApiTest::anyStatusWithAnObjectIsAnAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");

    QTest::newRow("401") << httpAnswer(R"({"message":"Unauthenticated."})", "application/json",
                                       "401 Unauthorized")
                         << false << QStringLiteral("Unauthenticated.");
    QTest::newRow("500") << httpAnswer(R"({"success":false,"message":"Try later"})", "application/json",
                                       "500 Internal Server Error")
                         << false << QStringLiteral("Try later");
    // The body of the redirect is itself the expected answer. A client that followed Location
    // would have to connect elsewhere and would not deliver it.
    QTest::newRow("redirect not followed")
        << QByteArray("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\nContent-Length: 16\r\n\r\n"
                      "{\"success\":true}")
        << true << QString();
    // Only the JSON value true counts as success, not a string with that text.
    QTest::newRow("success as a string") << httpAnswer(R"({"success":"true","message":"Not quite"})") << false
                                         << QStringLiteral("Not quite");
    // Chunk sizes are hexadecimal: 5 bytes and then B, which is 11, make the 16 bytes of the
    // object. The extension after the semicolon and the trailer after the last chunk must be
    // skipped.
    QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                           "5;ext=1\r\n{\"suc\r\nB\r\ncess\":true}\r\n0\r\nX-Trailer: 1\r\n\r\n")
                             << true << QString();
    // The second line starts with a blank, so it belongs to X-Note and its 999 is no length. Taken
    // as a header, it would make the client wait for bytes that never come.
    QTest::newRow("folded line continues a header")
        << QByteArray("HTTP/1.1 200 OK\r\nX-Note: first\r\n Content-Length: 999\r\nContent-Length: 16\r\n\r\n"
                      "{\"success\":true}")
        << true << QString();
    // The interim answer has a head of its own and no body; the real status line follows it.
    QTest::newRow("interim 100 first") << "HTTP/1.1 100 Continue\r\n\r\n" + httpAnswer(R"({"success":true})") << true
                                       << QString();
    // Lines end with a bare line feed, there are no headers, and only the closing connection marks
    // the end of the body.
    QTest::newRow("HTTP/1.0, body until close")
        << QByteArray("HTTP/1.0 200 OK\n\n{\"success\":true,\"message\":\"old\"}") << true << QStringLiteral("old");
}

void BackendApiTest::anyStatusWithAnObjectIsAnAnswer()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, success);
    QFETCH(QString, message);
    RawHttpServer server;
    server.answer = answer;

    const std::optional<ApiResult> result = run(BackendApi(server.baseUrl()), servicesRequest());

    QVERIFY(result && result->hasAnswer());
    QCOMPARE(result->failure, ApiResult::Failure::None);
    QCOMPARE(Envelope::isSuccess(*result->answer), success);
    QCOMPARE(Envelope::message(*result->answer), message);
    // A repeated request would show up as a second connection.
    QCOMPARE(server.connections, 1);
}

// Sorts the ways an answer can fail. A connection that ends too early is Connection, HTTP or text
// that cannot be decoded is Unreadable, and a well-formed answer with the wrong content is NotJson
// or NotAnObject. The user sees the same message for the last three.
void BackendApiTest::failuresWithoutAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<ApiResult::Failure>("failure");
    QTest::addColumn<QString>("message");

    const QString cannotReach = QStringLiteral("Cannot reach the server. Check your connection and try again.");
    const QString cannotRead = QStringLiteral("The server's answer could not be read. Please try again later.");

    // The server takes the whole request, writes nothing and closes.
    QTest::newRow("closed without an answer") << QByteArray() << ApiResult::Failure::Connection << cannotReach;
    // 100 bytes are announced and 11 arrive before the server closes, so what came is not handed
    // to the JSON reader.
    QTest::newRow("dropped mid-body")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"success\":") << ApiResult::Failure::Connection
        << cannotReach;
    // The size 20 is hexadecimal, so 32 bytes are due and 11 arrive.
    QTest::newRow("dropped mid-chunk")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n{\"success\":")
        << ApiResult::Failure::Connection << cannotReach;
    QTest::newRow("dropped in the headers") << QByteArray("HTTP/1.1 200 OK\r\nContent-Ty")
                                            << ApiResult::Failure::Connection << cannotReach;
    QTest::newRow("garbage") << httpAnswer("<html>Bad gateway</html>", "text/html") << ApiResult::Failure::NotJson
                             << cannotRead;
    QTest::newRow("empty body") << httpAnswer("") << ApiResult::Failure::NotJson << cannotRead;
    // A complete object at the start is not enough; anything but blanks after it spoils the
    // answer.
    QTest::newRow("trailing garbage") << httpAnswer(R"({"success":true} x)") << ApiResult::Failure::NotJson
                                      << cannotRead;
    // This row and the next three are valid JSON, which is why they are NotAnObject and not
    // NotJson.
    QTest::newRow("array") << httpAnswer(R"([{"success":true}])") << ApiResult::Failure::NotAnObject << cannotRead;
    QTest::newRow("string") << httpAnswer(R"("success")") << ApiResult::Failure::NotAnObject << cannotRead;
    QTest::newRow("number") << httpAnswer("12") << ApiResult::Failure::NotAnObject << cannotRead;
    QTest::newRow("null") << httpAnswer("null") << ApiResult::Failure::NotAnObject << cannotRead;
    // C3 opens a two-byte sequence, but 28 is an opening bracket and cannot continue it. The
    // failure comes from decoding the text, before any JSON is read.
    QTest::newRow("invalid UTF-8") << httpAnswer("{\"message\":\"\xC3\x28\"}", "application/json; charset=utf-8")
                                   << ApiResult::Failure::Unreadable << cannotRead;
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << ApiResult::Failure::Unreadable
                              << cannotRead;
    // There is no header it could continue. Reading it as a Content-Length of its own would turn
    // this into a good answer.
    QTest::newRow("folded line without a header before it")
        << QByteArray("HTTP/1.1 200 OK\r\n Content-Length: 16\r\n\r\n{\"success\":true}")
        << ApiResult::Failure::Unreadable << cannotRead;
    QTest::newRow("bad chunk size")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n")
        << ApiResult::Failure::Unreadable << cannotRead;
    // Numbers are digits only: what Qt's number readers would also take is
    // no status, length or chunk size.
    QTest::newRow("four-digit status")
        << QByteArray("HTTP/1.1 2000 OK\r\nContent-Length: 16\r\n\r\n{\"success\":true}")
        << ApiResult::Failure::Unreadable << cannotRead;
    QTest::newRow("signed length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: +16\r\n\r\n{\"success\":true}")
        << ApiResult::Failure::Unreadable << cannotRead;
    // The body would fit a chunk of 2 bytes, so only the strict reading of the size rejects it.
    QTest::newRow("chunk size with 0x")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x2\r\n{}\r\n0\r\n\r\n")
        << ApiResult::Failure::Unreadable << cannotRead;
    // Trailer lines count together, like the header block: a server cannot
    // hold the request open with trailers for ever.
    QByteArray trailers;
    // Each line is short, 16 to 19 bytes, but together they come to 93,890 bytes. Only a limit on
    // the sum catches them, even though the body "{}" is already complete.
    for (int i = 0; i < 5000; ++i)
        trailers += "X-Trailer-" + QByteArray::number(i) + ": 1\r\n";
    QTest::newRow("endless trailers")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n" + trailers + "\r\n")
        << ApiResult::Failure::TooLarge
        << QStringLiteral("The server's answer was too large to read. Please try again later.");
}

// Each failure comes once, on the one connection: nothing is sent again.
void BackendApiTest::failuresWithoutAnswer()
{
    QFETCH(QByteArray, answer);
    QFETCH(ApiResult::Failure, failure);
    QFETCH(QString, message);
    RawHttpServer server;
    server.answer = answer;

    // A login is a POST, which must not go out twice just because its answer was lost.
    const std::optional<ApiResult> result = run(BackendApi(server.baseUrl()), loginRequest("a@b.c", "pw"));

    QVERIFY(result);
    QVERIFY(!result->hasAnswer());
    QCOMPARE(result->failure, failure);
    QCOMPARE(result->failureMessage, message);
    // Gives a second attempt time to reach the server before the connections are counted.
    QTest::qWait(100);
    QCOMPARE(server.connections, 1);
}

// Goes through the limit from both sides, for answers that announce their length and answers that
// end with the connection. Exactly maxAnswerBytes is still read; one byte more is not.
void BackendApiTest::answerSizeLimit_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<RawHttpServer::Then>("then");
    QTest::addColumn<bool>("read");

    // A sized answer is read without the server closing; one over the limit
    // fails without waiting for the rest.
    const auto keepOpen = RawHttpServer::Then::KeepOpen;
    const auto close = RawHttpServer::Then::Close;
    const qint64 limit = BackendApi::maxAnswerBytes;
    QTest::newRow("at the limit, sized") << httpAnswer(objectOfSize(limit)) << keepOpen << true;
    QTest::newRow("at the limit, until close") << answerUntilClose(objectOfSize(limit)) << close << true;
    QTest::newRow("one byte over, sized") << httpAnswer(objectOfSize(limit + 1)) << keepOpen << false;
    QTest::newRow("one byte over, until close") << answerUntilClose(objectOfSize(limit + 1)) << close << false;
    // The head is all that is sent, and the connection stays open. The client can fail in time
    // only by judging the announced number.
    QTest::newRow("announced over, nothing sent")
        << "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(limit + 1) + "\r\n\r\n" << keepOpen << false;
    // The header line never ends, so neither a length nor a body is reached. The header block
    // therefore needs a limit of its own.
    QTest::newRow("endless header") << "HTTP/1.1 200 OK\r\nX-Filler: " + QByteArray(100 * 1024, 'a') << keepOpen
                                    << false;
}

void BackendApiTest::answerSizeLimit()
{
    QFETCH(QByteArray, answer);
    QFETCH(RawHttpServer::Then, then);
    QFETCH(bool, read);
    RawHttpServer server;
    server.answer = answer;
    server.then = then;

    const std::optional<ApiResult> result = run(BackendApi(server.baseUrl()), servicesRequest());

    // Also fails if the client waits for more data: run() gives up after 10 seconds, long before
    // the usual stall limit of 60.
    QVERIFY(result);
    QCOMPARE(result->hasAnswer(), read);
    QCOMPARE(result->failure, read ? ApiResult::Failure::None : ApiResult::Failure::TooLarge);
}

// Three ways to have no connection: nobody listens at the port, there is no address, or the scheme
// is not one the client speaks. The caller sees the same failure for each.
void BackendApiTest::unreachableServer_data()
{
    QTest::addColumn<QString>("baseUrl");

    QTest::newRow("closed port") << QStringLiteral("http://127.0.0.1:%1/api").arg(closedLoopbackPort());
    QTest::newRow("no address") << QString();
    QTest::newRow("not http") << QStringLiteral("ftp://127.0.0.1:21");
}

// The failure, too, comes on a later turn of the event loop.
void BackendApiTest::unreachableServer()
{
    QFETCH(QString, baseUrl);
    // Starts as true, so the check below passes only if run() has really set it to false.
    bool calledInsideTheCall = true;

    const std::optional<ApiResult> result = run(BackendApi(baseUrl), servicesRequest(), &calledInsideTheCall);

    QVERIFY(!calledInsideTheCall);
    QVERIFY(result);
    QVERIFY(!result->hasAnswer());
    QCOMPARE(result->failure, ApiResult::Failure::Connection);
}

// The serviceDetailRequest(true) row is the only one under the short limit. The same call with
// false must wait as long as the others.
void BackendApiTest::timeLimitOnlyForTheConnectionScreen_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<bool>("timesOut");

    QTest::newRow("service detail, connection screen") << serviceDetailRequest(true) << true;
    QTest::newRow("service detail, other screens") << serviceDetailRequest(false) << false;
    QTest::newRow("services") << servicesRequest() << false;
    QTest::newRow("login") << loginRequest("a@b.c", "pw") << false;
}

void BackendApiTest::timeLimitOnlyForTheConnectionScreen()
{
    QFETCH(Request, request);
    QFETCH(bool, timesOut);
    RawHttpServer server;
    server.answer = httpAnswer(R"({"success":true})");
    // The answer comes after 600 ms and the limit below is 200 ms: a request under the limit has
    // failed long before, the others get a normal answer.
    server.delayMs = 600;
    // Stands in for the 20 seconds.
    const BackendApi api(server.baseUrl(), 200);

    const std::optional<ApiResult> result = run(api, request);

    QVERIFY(result);
    QCOMPARE(result->hasAnswer(), !timesOut);
    QCOMPARE(result->failure, timesOut ? ApiResult::Failure::Timeout : ApiResult::Failure::None);
    if (timesOut) {
        QCOMPARE(result->failureMessage, QStringLiteral("The server took too long to answer. Please try again."));
        // The client must also drop the connection, not just stop waiting. The server learns of it
        // a little later, so the count is tried repeatedly.
        QTRY_COMPARE(server.endedByClient, 1);
    }
}

// The silent rows cover each kind of request, while the last two tell a stalled answer from a slow
// one.
void BackendApiTest::stalledServer_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<RawHttpServer::Then>("then");
    QTest::addColumn<int>("trickleGapMs");
    QTest::addColumn<bool>("timesOut");

    const auto silent = RawHttpServer::Then::StaySilent;
    const auto keepOpen = RawHttpServer::Then::KeepOpen;
    // This answer has 87 bytes. In the trickling row it leaves in 11 pieces with 10 gaps of 100
    // ms, about one second in all: over the limit of 400 ms as a whole, yet no single gap comes
    // near it.
    const QByteArray answer = httpAnswer(R"({"success":true})");
    QTest::newRow("login, no answer") << loginRequest("a@b.c", "pw") << answer << silent << 0 << true;
    QTest::newRow("social login, no answer") << socialLoginRequest() << answer << silent << 0 << true;
    QTest::newRow("services, no answer") << servicesRequest() << answer << silent << 0 << true;
    QTest::newRow("service detail, other screens, no answer") << serviceDetailRequest(false) << answer << silent << 0
                                                             << true;
    // 10 of 100 announced bytes come and then nothing more. The limit has to hold after the first
    // byte as well as before it.
    QTest::newRow("services, stopped midway")
        << servicesRequest() << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"success\"") << keepOpen
        << 0 << true;
    // Pieces 100 ms apart: the whole answer takes longer than the stall limit.
    QTest::newRow("services, slow but moving") << servicesRequest() << answer << keepOpen << 100 << false;
}

// Every request ends once no byte has come for the stall limit, however it
// started; an answer that keeps coming is read whatever its length in time.
void BackendApiTest::stalledServer()
{
    QFETCH(Request, request);
    QFETCH(QByteArray, answer);
    QFETCH(RawHttpServer::Then, then);
    QFETCH(int, trickleGapMs);
    QFETCH(bool, timesOut);
    RawHttpServer server;
    server.answer = answer;
    server.then = then;
    server.trickleGapMs = trickleGapMs;
    // Stands in for the 60 seconds.
    const int stallLimitMs = 400;
    // The service detail limit keeps its normal value, so only the shortened stall limit can end a
    // request here.
    const BackendApi api(server.baseUrl(), BackendApi::serviceDetailTimeoutMs, stallLimitMs);
    QElapsedTimer clock;
    clock.start();

    const std::optional<ApiResult> result = run(api, request);

    QVERIFY(result);
    QCOMPARE(result->hasAnswer(), !timesOut);
    QCOMPARE(result->failure, timesOut ? ApiResult::Failure::Timeout : ApiResult::Failure::None);
    // For the slow row the elapsed time is checked too. Had the answer come within 400 ms, the row
    // would pass without showing that arriving bytes start the limit afresh.
    if (timesOut)
        QTRY_COMPARE(server.endedByClient, 1);
    else
        QVERIFY(clock.elapsed() > stallLimitMs);
}

// The server is the same in both rows; what changes is whether the client has been told to accept
// its certificate.
void BackendApiTest::https_data()
{
    QTest::addColumn<bool>("trusted");

    QTest::newRow("trusted certificate") << true;
    QTest::newRow("untrusted certificate") << false;
}

// An https address is spoken over TLS; a server whose certificate is not
// trusted gets no request byte.
void BackendApiTest::https()
{
    QFETCH(bool, trusted);
    if (!QSslSocket::supportsSsl())
        QSKIP("No TLS backend");
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        QSKIP("The openssl program is not installed");
    // Holds the files of the identity and is removed when the test ends.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString error;
    const std::optional<SelfSignedIdentity> identity =
        makeSelfSignedIdentity(dir.path(), QStringLiteral("IP:127.0.0.1"), &error);
    QVERIFY2(identity, qPrintable(error));
    RawHttpServer server(identity->serverConfiguration());
    server.answer = httpAnswer(R"({"success":true})");

    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    // The default configuration applies to the whole process. The guard puts it back even when a
    // failed check returns early, so later tests are not affected.
    const auto restore = qScopeGuard([&original] { QSslConfiguration::setDefaultConfiguration(original); });
    if (trusted) {
        QSslConfiguration clientTls = original;
        // The certificate is self-signed, so it serves as its own authority. It replaces the
        // system's list, and only this server would be accepted.
        clientTls.setCaCertificates({identity->certificate});
        QSslConfiguration::setDefaultConfiguration(clientTls);
    }

    const std::optional<ApiResult> result = run(BackendApi(server.baseUrl()), servicesRequest());

    QVERIFY(result);
    QCOMPARE(result->hasAnswer(), trusted);
    QCOMPARE(result->failure, trusted ? ApiResult::Failure::None : ApiResult::Failure::Connection);
    if (trusted) {
        QCOMPARE(server.requests.size(), 1);
        QVERIFY(server.requests[0].raw.startsWith("GET /api/services HTTP/1.1\r\n"));
    } else {
        // Counts bytes rather than requests: half a request would leave `requests` empty too, but
        // not this number.
        QCOMPARE(server.receivedBytes, 0);
    }
}

// The request ends with its receiver: the connection closes and `done` never runs.
void BackendApiTest::answerDroppedWhenReceiverIsGone()
{
    RawHttpServer server;
    // No answer is on its way, so the request is certain to be still waiting when its receiver
    // goes.
    server.then = RawHttpServer::Then::StaySilent;
    // Held by pointer so that the test can delete it in the middle of a request.
    auto receiver = std::make_unique<QObject>();
    bool called = false;

    // The BackendApi object is a temporary that is gone at the end of this statement, so the
    // running request must not depend on it.
    BackendApi(server.baseUrl()).getServices("token-1", receiver.get(), [&called](const ApiResult &) {
        called = true;
    });
    // Waits until the whole request has arrived. Deleting the receiver sooner could end it before
    // it was sent, which would be a different case.
    QTRY_COMPARE(server.requests.size(), 1);
    receiver.reset();

    QTRY_COMPARE(server.endedByClient, 1);
    // Leaves time for a late callback, which would set `called`.
    QTest::qWait(50);
    QVERIFY(!called);
}

// One marker stands in everything secret, both sent and received: password, token and answer
// fields. A single search through the captured lines then covers them all.
void BackendApiTest::secretsStayOffTheConsole()
{
    // Made before the first request, so that the output of all three falls within its life.
    ConsoleCapture console;
    RawHttpServer server;
    server.answer = httpAnswer(R"({"success":true,"access_token":"token-SECRET","googlesecret":"SECRET"})");
    const BackendApi api(server.baseUrl());

    QVERIFY(run(api, loginRequest("a@b.c", "password-SECRET")));
    QVERIFY(run(api, servicesRequest("token-SECRET")));
    // The third request fails, as the server closes after a part of the 100 bytes. Error paths
    // tend to quote what they received, and here that includes the marker.
    server.answer = QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"access_token\":\"SECRET");
    // Only a result is required, not an answer: this one is expected to fail.
    QVERIFY(run(api, loginRequest("a@b.c", "password-SECRET")));

    for (const QString &line : console.lines())
        QVERIFY2(!line.contains(QLatin1String("SECRET")), qPrintable(line));
}

// Tests the two readers directly on objects, without a server. Each must cope with a member of the
// wrong type, since the object comes from outside.
void BackendApiTest::envelope_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");

    QTest::newRow("true") << QByteArray(R"({"success":true,"message":"ok"})") << true << QStringLiteral("ok");
    QTest::newRow("false") << QByteArray(R"({"success":false,"message":"Wrong password"})") << false
                           << QStringLiteral("Wrong password");
    QTest::newRow("string true") << QByteArray(R"({"success":"true"})") << false << QString();
    // Numbers are not converted either: 1 is no success.
    QTest::newRow("one") << QByteArray(R"({"success":1})") << false << QString();
    QTest::newRow("null, message null") << QByteArray(R"({"success":null,"message":null})") << false << QString();
    // A number as message gives an empty text, not "404", so the caller can treat it like a
    // missing one.
    QTest::newRow("missing, message a number") << QByteArray(R"({"message":404})") << false << QString();
    QTest::newRow("message an object") << QByteArray(R"({"message":{"text":"x"}})") << false << QString();
}

void BackendApiTest::envelope()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, success);
    QFETCH(QString, message);
    const QJsonObject object = QJsonDocument::fromJson(answer).object();

    QCOMPARE(Envelope::isSuccess(object), success);
    QCOMPARE(Envelope::message(object), message);
}

void BackendApiTest::usableServers_data()
{
    QTest::addColumn<QJsonArray>("servers");
    QTest::addColumn<QList<int>>("usable");

    // The ids are out of order on purpose: the list keeps the order of the answer and is not
    // sorted.
    QTest::newRow("online, in order") << jsonArray(R"([{"id":3,"status":"Online","server_status":"Enabled"},
                                                       {"id":1,"status":"Online","server_status":"Enabled"}])")
                                      << QList<int>{3, 1};
    // A server is dropped for the exact text "Disabled" only. The third entry, in lower case,
    // therefore stays.
    QTest::newRow("server_status absent or not exactly Disabled")
        << jsonArray(R"([{"id":1,"status":"Online"},{"id":2,"status":"Online","server_status":null},
                         {"id":3,"status":"Online","server_status":"disabled"}])")
        << QList<int>{1, 2, 3};
    QTest::newRow("disabled dropped") << jsonArray(R"([{"id":1,"status":"Online","server_status":"Disabled"},
                                                       {"id":2,"status":"Online","server_status":"Enabled"}])")
                                      << QList<int>{2};
    // "Online" has to match exactly: another case, a blank at the end, a number or no status at
    // all drops the entry. Of six, only the last one is left.
    QTest::newRow("status exactly Online") << jsonArray(R"([{"id":1,"status":"online"},{"id":2,"status":"Offline"},
                                                            {"id":3},{"id":4,"status":1},{"id":5,"status":"Online "},
                                                            {"id":6,"status":"Online"}])")
                                           << QList<int>{6};
    // The third element is an array with a usable server inside; the filter does not look into it.
    QTest::newRow("non-objects dropped") << jsonArray(R"([null,"Online",[{"id":1,"status":"Online"}],
                                                          {"id":2,"status":"Online"}])")
                                         << QList<int>{2};
    QTest::newRow("none usable") << jsonArray(R"([{"id":1,"status":"Offline"},
                                                  {"id":2,"status":"Online","server_status":"Disabled"}])")
                                 << QList<int>{};
    QTest::newRow("empty") << QJsonArray() << QList<int>{};
}

void BackendApiTest::usableServers()
{
    QFETCH(QJsonArray, servers);
    QFETCH(QList<int>, usable);

    // The colons are needed: inside the class, the plain name means this test slot, which hides
    // the function under test.
    const QJsonArray kept = ::usableServers(servers);

    QCOMPARE(ids(kept), usable);
    // Each kept entry must equal one of the originals, so the filter may leave entries out but not
    // alter them.
    for (const QJsonValue &server : kept)
        QVERIFY(servers.contains(server));
}

// A flag is an address without its scheme; whatever would not make an HTTPS
// address of a host with "https:" in front gives no address at all.
void BackendApiTest::flagAddress_data()
{
    QTest::addColumn<QJsonValue>("flag");
    QTest::addColumn<QString>("address");

    QTest::newRow("host and port") << QJsonValue("//127.0.0.1:8443/flags/de.svg")
                                   << "https://127.0.0.1:8443/flags/de.svg";
    QTest::newRow("name, query") << QJsonValue("//cdn.provider.test/flags/de.svg?v=2")
                                 << "https://cdn.provider.test/flags/de.svg?v=2";
    // The escapes must come out as they went in, neither decoded nor escaped a second time.
    QTest::newRow("encoded path") << QJsonValue("//cdn.provider.test/flags/c%C3%B4te.svg")
                                  << "https://cdn.provider.test/flags/c%C3%B4te.svg";

    // Undefined stands for a server without the member, while the next row has the member with the
    // value null.
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QString();
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QString();
    QTest::newRow("a number") << QJsonValue(42) << QString();
    QTest::newRow("empty") << QJsonValue("") << QString();
    // This row and the next two start with a scheme. Putting "https:" in front of a whole address
    // would not give a usable one, not even when it is an HTTPS address already.
    QTest::newRow("another scheme") << QJsonValue("http://cdn.provider.test/de.svg") << QString();
    QTest::newRow("a whole address") << QJsonValue("https://cdn.provider.test/de.svg") << QString();
    QTest::newRow("a local file") << QJsonValue("file:///etc/passwd") << QString();
    QTest::newRow("a path") << QJsonValue("/etc/passwd") << QString();
    QTest::newRow("a relative path") << QJsonValue("flags/de.svg") << QString();
    // Three slashes leave the host empty: with "https:" in front, the path would follow at once.
    QTest::newRow("no host") << QJsonValue("///etc/passwd") << QString();
    QTest::newRow("a user") << QJsonValue("//user:secret@cdn.provider.test/de.svg") << QString();
    QTest::newRow("a blank") << QJsonValue("//cdn.provider.test/de flag.svg") << QString();
    QTest::newRow("a backslash") << QJsonValue("//cdn.provider.test\\evil.test/de.svg") << QString();
    // Ports end at 65535.
    QTest::newRow("a port out of range") << QJsonValue("//cdn.provider.test:99999/de.svg") << QString();
}

void BackendApiTest::flagAddress()
{
    QFETCH(QJsonValue, flag);
    QFETCH(QString, address);
    QJsonObject server{{"id", 1}};
    // A JSON object cannot hold an undefined value, so for that row the member is left out.
    if (!flag.isUndefined())
        server.insert(QStringLiteral("flag"), flag);

    // Qualified for the same reason as in usableServers(): the slot has the function's name.
    QCOMPARE(::flagAddress(server), address);
}

// Runs the slots under a core application: sockets and timers need its event loop, but no display
// is needed. The include after it is required because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(BackendApiTest)
#include "tst_backendapi.moc"
