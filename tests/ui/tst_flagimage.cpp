// The flag picture of a server (FlagImage), loaded offscreen through the
// views' network access as the client loads it: from the provider
// simulation's own flag server, whose authority the client trusts as
// TAVRINVPN_EXTRA_CA names it, and from an HTTPS server of this test with a
// certificate of the same authority, which answers as each case scripts it.
// What is not a picture of a trusted HTTPS host, of at most the limit, shows
// the placeholder.
#include "flagpictures.h"
#include "providersimulation.h"
#include "scriptedhttpserver.h"
#include "tlsidentity.h"
#include "viewwindow.h"

#include "api/answerreading.h"
#include "app/extraauthority.h"
#include "ui/picturenetworkaccess.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQuickItem>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// An answer of the picture server.
struct Answer
{
    QByteArray status = "200 OK";
    QByteArray contentType;
    QByteArray body;
    bool chunked = false; // else with Content-Length
    QByteArray location = {};
};

// An HTTPS server on 127.0.0.1 that answers each path as the test scripts it.
// A body goes out in pieces, each only once the connection has taken most of
// the one before, so that `bodyBytesSent` tells how much the client let come.
// Connections are kept open, as a web server does.
class PictureServer : public QObject
{
public:
    explicit PictureServer(const TlsIdentity &identity)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(identity.certificate);
        tls.setPrivateKey(identity.privateKey);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(tls);
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QSslServer::startedEncryptionHandshake, this, [this] { ++connections; });
        // A TLS connection is pending only once its handshake is done.
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(static_cast<QSslSocket *>(socket));
        });
    }

    QString address(const QByteArray &path) const
    {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QString::fromLatin1(path));
    }

    void reset()
    {
        answers.clear();
        requests.clear();
        connections = 0;
        cutShort = 0;
        bodyBytesSent = 0;
    }

    QHash<QByteArray, Answer> answers; // by path
    QList<QByteArray> requests;        // the paths asked for
    int connections = 0;
    int cutShort = 0; // answers whose connection the client closed before their end
    qint64 bodyBytesSent = 0;

private:
    // Requests on one connection are answered one after the other; the
    // connection stays open for the next until the client closes it.
    struct Connection
    {
        QByteArray received;
        bool answering = false;
    };

    void serve(QSslSocket *socket)
    {
        auto connection = std::make_shared<Connection>();
        connect(socket, &QAbstractSocket::disconnected, this, [this, socket, connection] {
            if (connection->answering)
                ++cutShort;
            socket->deleteLater();
        });
        connect(socket, &QIODevice::readyRead, this, [this, socket, connection] {
            connection->received += socket->readAll();
            answerNext(socket, connection);
        });
    }

    void answerNext(QSslSocket *socket, const std::shared_ptr<Connection> &connection)
    {
        const qsizetype headEnd = connection->received.indexOf("\r\n\r\n");
        if (connection->answering || headEnd < 0)
            return;
        const QByteArray path = connection->received.left(headEnd).split(' ').value(1);
        connection->received.remove(0, headEnd + 4);
        requests.append(path);
        connection->answering = true;
        const Answer answer = answers.value(path, Answer{"404 Not Found", "text/plain", "no such picture"});

        QByteArray head = "HTTP/1.1 " + answer.status + "\r\n";
        if (!answer.contentType.isEmpty())
            head += "Content-Type: " + answer.contentType + "\r\n";
        if (!answer.location.isEmpty())
            head += "Location: " + answer.location + "\r\n";
        head += answer.chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                               : "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        socket->write(head + "\r\n");

        // The body in pieces, each once the connection has taken most of the one before.
        constexpr qsizetype piece = 16 * 1024;
        auto sent = std::make_shared<qsizetype>(0);
        auto pump = std::make_shared<QMetaObject::Connection>();
        const auto next = [this, socket, connection, answer, sent, pump] {
            while (connection->answering && socket->bytesToWrite() + socket->encryptedBytesToWrite() < piece) {
                const QByteArray part = answer.body.mid(*sent, piece);
                *sent += part.size();
                bodyBytesSent += part.size();
                if (!answer.chunked)
                    socket->write(part);
                else if (!part.isEmpty())
                    socket->write(QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n");
                if (*sent == answer.body.size()) {
                    if (answer.chunked)
                        socket->write("0\r\n\r\n");
                    disconnect(*pump);
                    connection->answering = false;
                    answerNext(socket, connection);
                    return;
                }
            }
        };
        *pump = connect(socket, &QSslSocket::encryptedBytesWritten, socket, next);
        next();
    }

    QSslServer m_server;
};

const QByteArray svgType = "image/svg+xml";

// A well-formed SVG flag of `size` bytes: a picture the decoder would draw,
// however large.
QByteArray svgOfSize(qsizetype size)
{
    const QByteArray start = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\">"
                             "<rect width=\"30\" height=\"20\" fill=\"#0055a4\"/><!--";
    const QByteArray end = "--></svg>\n";
    return start + QByteArray(size - start.size() - end.size(), 'x') + end;
}

constexpr int imageReady = 1; // Image.Ready
constexpr int imageError = 3; // Image.Error

} // namespace

Q_DECLARE_METATYPE(Answer)

class FlagImageTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tls;
    ProviderSimulation m_simulation;
    std::unique_ptr<PictureServer> m_pictures;
    ScriptedHttpServer m_plain; // an http: server that would answer with a flag
    std::unique_ptr<ViewWindow> m_window;
    QQuickItem *m_flag = nullptr;

    // Shows a FlagImage of `source` and waits until it has loaded or failed.
    int show(const QString &source)
    {
        QQmlComponent component(&m_window->engine);
        component.setData("import TavrinVPN\nFlagImage { objectName: 'flag'; width: 36; height: 27 }",
                          QUrl(QStringLiteral("qrc:/tst_flagimage/Flag.qml")));
        m_flag = qobject_cast<QQuickItem *>(component.create());
        if (!m_flag) {
            qWarning().noquote() << component.errorString();
            return -1;
        }
        m_flag->setParentItem(m_window->window.contentItem());
        m_flag->setProperty("source", source);
        (void)QTest::qWaitFor([this] {
            const int status = m_flag->property("status").toInt();
            return status == imageReady || status == imageError;
        });
        return m_flag->property("status").toInt();
    }

    bool placeholderShown() const { return findItem(m_flag, QStringLiteral("flagPlaceholder"))->isVisible(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void theSimulationsFlagShows();
    void picturesShow_data();
    void picturesShow();
    void whatIsNotAPictureShowsThePlaceholder_data();
    void whatIsNotAPictureShowsThePlaceholder();
    void largeAnswersAreCutShort_data();
    void largeAnswersAreCutShort();
    void onlyHttpsIsFetched_data();
    void onlyHttpsIsFetched();
    void redirectsAreLimited_data();
    void redirectsAreLimited();
    void untrustedCertificatesAreRefused();
};

void FlagImageTest::initTestCase()
{
    QVERIFY(m_tls.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("provider-sim.info=false"));
    SimulationSettings settings;
    settings.apiPort = 0;
    settings.flagPort = 0;
    settings.tlsFolder = m_tls.path();
    settings.runVpnServers = false;
    QString error;
    QVERIFY2(m_simulation.start(settings, &error), qPrintable(error));
    trustExtraCertificateAuthority(m_simulation.caCertificatePath());

    // Issued by the simulation's authority, kept in the same folder.
    const std::optional<TlsIdentity> identity = prepareTlsIdentity(
        m_tls.path(), QStringLiteral("picture-server"), {QHostAddress(QHostAddress::LocalHost)}, &error);
    QVERIFY2(identity, qPrintable(error));
    m_pictures = std::make_unique<PictureServer>(*identity);
    m_plain.answerWith({200, svgType, flagPicture(QStringLiteral("fr"))});
}

void FlagImageTest::init()
{
    m_window = std::make_unique<ViewWindow>();
    m_window->engine.addImportPath(QStringLiteral("qrc:/")); // where the client's module keeps its QML types
    QVERIFY(QTest::qWaitForWindowExposed(&m_window->window));
}

void FlagImageTest::cleanup()
{
    delete m_flag;
    m_flag = nullptr;
    m_window.reset();
    m_pictures->reset();
}

// A server record of the simulation's service names its flag as the backend does.
void FlagImageTest::theSimulationsFlagShows()
{
    const QString flag = m_simulation.flagAddress().toString().mid(QStringLiteral("https:").size());
    const QString address = flagAddress(QJsonObject{{"flag", flag + QStringLiteral("de.svg")}});
    QCOMPARE(address, m_simulation.flagAddress().toString() + QStringLiteral("de.svg"));

    QCOMPARE(show(address), imageReady);
    QVERIFY(!placeholderShown());
}

void FlagImageTest::picturesShow_data()
{
    QTest::addColumn<Answer>("answer");
    const QByteArray de = flagPicture(QStringLiteral("de"));
    QTest::newRow("with its length") << Answer{"200 OK", svgType, de};
    QTest::newRow("in chunks") << Answer{"200 OK", svgType, de, true};
    QTest::newRow("type with a parameter") << Answer{"200 OK", "Image/SVG+XML; charset=utf-8", de};
    QTest::newRow("at the limit")
        << Answer{"200 OK", svgType, svgOfSize(PictureNetworkAccess::maxPictureBytes), true};
}

void FlagImageTest::picturesShow()
{
    QFETCH(Answer, answer);
    m_pictures->answers["/flag"] = answer;

    QCOMPARE(show(m_pictures->address("/flag")), imageReady);
    QVERIFY(!placeholderShown());
}

void FlagImageTest::whatIsNotAPictureShowsThePlaceholder_data()
{
    QTest::addColumn<Answer>("answer");
    // Each body is a flag the decoder would draw.
    const QByteArray de = flagPicture(QStringLiteral("de"));
    QTest::newRow("a page") << Answer{"200 OK", "text/html", de};
    QTest::newRow("text") << Answer{"200 OK", "text/plain", de, true};
    QTest::newRow("no type") << Answer{"200 OK", {}, de};
    QTest::newRow("not found") << Answer{"404 Not Found", svgType, de};
}

void FlagImageTest::whatIsNotAPictureShowsThePlaceholder()
{
    QFETCH(Answer, answer);
    m_pictures->answers["/flag"] = answer;

    QCOMPARE(show(m_pictures->address("/flag")), imageError);
    QVERIFY(placeholderShown());
    QCOMPARE(m_pictures->requests, QList<QByteArray>{"/flag"});
}

void FlagImageTest::largeAnswersAreCutShort_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::newRow("announced by its length") << false;
    QTest::newRow("in chunks") << true;
}

// A 10 MiB flag: the transfer ends soon after the limit, and nothing of it is drawn.
void FlagImageTest::largeAnswersAreCutShort()
{
    QFETCH(bool, chunked);
    m_pictures->answers["/flag"] = {"200 OK", svgType, svgOfSize(10 * 1024 * 1024), chunked};

    QCOMPARE(show(m_pictures->address("/flag")), imageError);
    QVERIFY(placeholderShown());
    QTRY_COMPARE(m_pictures->cutShort, 1);
    // What the connections on the way hold besides: 64 KiB read ahead, and the buffers of the system.
    QVERIFY2(m_pictures->bodyBytesSent < 2 * PictureNetworkAccess::maxPictureBytes,
             qPrintable(QString::number(m_pictures->bodyBytesSent)));
}

void FlagImageTest::onlyHttpsIsFetched_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("redirected");
    const QString plain = QString::fromLatin1(m_plain.baseUrl()) + QStringLiteral("/fr.svg");
    QTest::newRow("an http address") << plain << false;
    QTest::newRow("redirected to http") << plain << true;
}

// Not even a connection goes to an address that is not HTTPS.
void FlagImageTest::onlyHttpsIsFetched()
{
    QFETCH(QString, source);
    QFETCH(bool, redirected);
    const int before = m_plain.connections();
    if (redirected) {
        m_pictures->answers["/flag"] = {"302 Found", {}, {}, false, source.toLatin1()};
        source = m_pictures->address("/flag");
    }

    QCOMPARE(show(source), imageError);
    QVERIFY(placeholderShown());
    QCOMPARE(m_pictures->requests.size(), redirected ? 1 : 0);
    QCOMPARE(m_plain.connections(), before);
}

void FlagImageTest::redirectsAreLimited_data()
{
    QTest::addColumn<int>("redirects");
    QTest::newRow("as many as allowed") << PictureNetworkAccess::maxRedirects;
    QTest::newRow("one more") << PictureNetworkAccess::maxRedirects + 1;
}

// Relative addresses and, at the end, a whole one.
void FlagImageTest::redirectsAreLimited()
{
    QFETCH(int, redirects);
    for (int hop = 0; hop < redirects; ++hop) {
        const QByteArray next = hop + 1 < redirects ? "/hop" + QByteArray::number(hop + 1)
                                                    : m_pictures->address("/de.svg").toLatin1();
        m_pictures->answers["/hop" + QByteArray::number(hop)] = {"302 Found", "text/html", "moved", false, next};
    }
    m_pictures->answers["/de.svg"] = {"200 OK", svgType, flagPicture(QStringLiteral("de"))};
    const bool allowed = redirects <= PictureNetworkAccess::maxRedirects;

    QCOMPARE(show(m_pictures->address("/hop0")), allowed ? imageReady : imageError);
    QCOMPARE(placeholderShown(), !allowed);
    QCOMPARE(m_pictures->requests.size(), allowed ? redirects + 1 : PictureNetworkAccess::maxRedirects + 1);
}

// A server whose certificate comes from an authority the client does not
// trust gets no request.
void FlagImageTest::untrustedCertificatesAreRefused()
{
    QTemporaryDir otherAuthority;
    QString error;
    const std::optional<TlsIdentity> identity = prepareTlsIdentity(
        otherAuthority.path(), QStringLiteral("picture-server"), {QHostAddress(QHostAddress::LocalHost)}, &error);
    QVERIFY2(identity, qPrintable(error));
    PictureServer untrusted(*identity);
    untrusted.answers["/flag"] = {"200 OK", svgType, flagPicture(QStringLiteral("de"))};

    QCOMPARE(show(untrusted.address("/flag")), imageError);
    QVERIFY(placeholderShown());
    QVERIFY(untrusted.requests.isEmpty());
}

QTEST_MAIN(FlagImageTest)
#include "tst_flagimage.moc"
