/*
 * Tests the provider simulation from outside, over HTTP, HTTPS and real OpenVPN connections, and
 * its parsers and file writers by direct calls. initTestCase() starts one simulation that the
 * tests share; tests that need other data or program options start another on other ports.
 * Requests go through send(), which waits for the reply and leaves redirects to the test, and the
 * helpers built on it play the browser or the client. The sign-in tests chain these steps, each
 * using the code or token that the step before returned. VPN server processes are told apart by
 * their parent's process id.
 */
#include "formbody.h"
#include "loopbackprovider.h"
#include "providerdata.h"
#include "providersimulation.h"
#include "tlsidentity.h"
#include "vpnclient.h"
#include "vpnlogins.h"
#include "vpnservers.h"
#include "vpnstatusfile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using Fields = QList<std::pair<QString, QString>>;

// HTML form encoding as a browser or the client does it: a space as "+",
// everything outside the unreserved set as %XX of its UTF-8 bytes.
QByteArray form(const Fields &fields)
{
    QByteArrayList pairs;
    // A real plus has become %2B before the replacement, so the two cannot be confused: "w+rd x"
    // is sent as w%2Brd+x.
    for (const auto &[key, value] : fields)
        pairs.append(key.toUtf8().toPercentEncoding() + '=' + value.toUtf8().toPercentEncoding().replace("%20", "+"));
    return pairs.join('&');
}

struct Answer
{
    // Stays 0 when no HTTP answer came, for instance after a failed TLS handshake; `error` then
    // tells why.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray contentType;
    QByteArray body;
    QByteArray location; // where a redirect points; redirects are not followed
    // A body that is not a JSON object gives an empty object, so a check of its values fails
    // instead of crashing.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// `fields` with `key` set to `value`, or without it for a null value.
Fields with(Fields fields, const QString &key, const QString &value)
{
    // `fields` is a copy, so the caller's list stays as it is. Only the first field of that key is
    // removed, and a new value goes to the end, which changes the order of the fields but not
    // their meaning.
    const auto found = std::find_if(fields.begin(), fields.end(), [&](const auto &field) { return field.first == key; });
    if (found != fields.end())
        fields.erase(found);
    // Null and empty differ: {} leaves the field out of the form, while "" sends it with an empty
    // value. The sign-in rows use both.
    if (!value.isNull())
        fields.append({key, value});
    return fields;
}

// The value of the hidden field or radio button `name` of an HTML page, as a browser reads it.
QString inputValue(const QByteArray &page, const QString &name)
{
    // Expects `value` directly after `name`, both in double quotes. The capture ends at the next
    // raw quote, which works because a quote inside the value is written as &quot;.
    const QRegularExpression input(QStringLiteral("<input [^>]*name=\"%1\" value=\"([^\"]*)\"").arg(name));
    QString value = input.match(QString::fromUtf8(page)).captured(1);
    // &amp; has to come last. Replaced first, it would turn the escaped text &amp;lt; into &lt;
    // and then into "<", although "&lt;" was what had been sent.
    for (const auto &[escaped, text] : {std::pair{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        value.replace(QLatin1String(escaped), QLatin1String(text));
    return value;
}

// A page on which Google or Apple asks for an account: its title, where its
// form posts, the first account's radio button (chosen), its two buttons.
void verifyAccountChoice(const Answer &page, const QString &title, const QString &action, const QString &firstAccount,
                         const QStringList &buttons)
{
    // A failed check leaves only this function. The test is marked as failed, but its remaining
    // lines still run.
    const QString html = QString::fromUtf8(page.body);
    QVERIFY2(html.contains("<title>" + title + "</title>"), qPrintable(html));
    QVERIFY(html.contains("<form method=\"post\" action=\"" + action + "\">"));
    QVERIFY(html.contains("<input type=\"radio\" name=\"account\" " + firstAccount));
    for (const QString &button : buttons)
        QVERIFY(html.contains("<button type=\"submit\" name=\"decision\" value=\"" + button + "\">" + button + "</button>"));
}

// The client id and the secret have to agree with the data the shared simulation runs on, since
// its token endpoint refuses others with invalid_client.
const QString googleClientId = QStringLiteral("000000000000-demo.apps.googleusercontent.invalid");
const QString googleSecret = QStringLiteral("DEMO-google-secret-not-real");
const QString ginaGoogleId = QStringLiteral("104857392018475629301"); // google@demo.test
// The request asks for "email profile" only; the redirect and the token answer both name this
// longer list, which is compared as text, order included.
const QString googleScope = QStringLiteral("email profile https://www.googleapis.com/auth/userinfo.email "
                                           "https://www.googleapis.com/auth/userinfo.profile openid");
const QString appleClientId = QStringLiteral("invalid.demo.tavrinvpn.signin");
const QString appleId = QStringLiteral("001837.5f2c9a7e4b1d4c0e8a3f6b2d9c7e1a40.1024"); // apple@demo.test
const QString clientListener = QStringLiteral("http://127.0.0.1:5555"); // only named, never reached

// The verifier and challenge of RFC 7636's example.
const QString verifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
// The base64url form, without padding, of the SHA-256 hash of the verifier: 32 bytes give 43
// characters. Changing one of the two constants breaks the pair.
const QString challenge = QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

// The client's request to Google's consent page; the state has characters
// that HTML and URLs escape.
Fields googleRequest(const QString &codeChallenge = challenge)
{
    // The challenge is a parameter so that a test can use a verifier of its own, as the row with
    // 42 characters does.
    return {{"client_id", googleClientId}, {"response_type", "code"}, {"redirect_uri", clientListener},
            {"scope", "email profile"}, {"code_challenge", codeChallenge}, {"code_challenge_method", "S256"},
            {"state", "s&t \"<x>\""}, {"access_type", "offline"}, {"prompt", "select_account consent"}};
}

Fields appleRequest(const QString &redirectUri)
{
    return {{"response_type", "code id_token"}, {"response_mode", "form_post"}, {"client_id", appleClientId},
            {"redirect_uri", redirectUri}, {"scope", "name email"}, {"state", "45678"}};
}

QUrl withQuery(const QUrl &address, const Fields &fields)
{
    QUrl url = address;
    // Set as already encoded text, so the & inside the state stays part of its value instead of
    // starting another field.
    url.setQuery(QString::fromLatin1(form(fields)));
    return url;
}

QString queryValue(const QUrl &url, const QString &key)
{
    // FullyDecoded turns %26 into & again, but QUrlQuery does not read a plus as a space. A space
    // in the state therefore has to come back as %20 to compare equal.
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

// What tokenRequired() sends: no header, a bearer token that was not issued, or a real token under
// the scheme Basic.
enum class Credential { None, Unknown, OtherScheme };

// Masks the rights of group and others; a file or folder private to its owner gives an empty
// result.
const QFile::Permissions othersAccess =
    QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// The process ids of the simulation's OpenVPN servers: those `parent` started,
// or all of them.
QStringList vpnServerProcesses(qint64 parent = 0)
{
    // -x compares the whole process name. The simulation's servers run under a name of their own,
    // so a client process called openvpn is not listed.
    QStringList arguments{"-x", vpnServerProcessName};
    // -P keeps the children of one process only. This separates the servers of the shared
    // simulation, started by the test itself, from those of a program under test.
    if (parent != 0)
        arguments << "-P" << QString::number(parent);
    QProcess pgrep;
    pgrep.start("pgrep", arguments);
    // QVERIFY contains a return without a value, which a function with a result cannot have; the
    // lambda takes it. After a failure the function goes on with what it has.
    [&] { QVERIFY(pgrep.waitForFinished(10000)); }();
    // Without a match pgrep prints nothing. Skipping empty parts makes that an empty list rather
    // than a list with one empty id, and drops the end of the last line.
    return QString::fromLatin1(pgrep.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

// Needed for the test table column of this type.
Q_DECLARE_METATYPE(Credential)

class tst_ProviderSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void formBodyDecoding_data();
    void formBodyDecoding();
    void dataFileFaults_data();
    void dataFileFaults();
    void ovpnOverrides_data();
    void ovpnOverrides();
    void statusFileClients_data();
    void statusFileClients();

    void passwordSignIn_data();
    void passwordSignIn();
    void socialSignIn_data();
    void socialSignIn();
    void socialSettings();

    void googleConsentPage_data();
    void googleConsentPage();
    void googleConsentAnswer_data();
    void googleConsentAnswer();
    void googleTokenExchange_data();
    void googleTokenExchange();
    void googlePeople_data();
    void googlePeople();
    void googleAccountWithoutFamilyName();

    void appleAuthorizationPage_data();
    void appleAuthorizationPage();
    void appleSignIn();
    void appleCancelled();
    void appleCallbackRefused_data();
    void appleCallbackRefused();

    void tokenRequired_data();
    void tokenRequired();
    void servicesOfTheTokensAccountOnly_data();
    void servicesOfTheTokensAccountOnly();
    void serviceDetail();
    void serviceDetailRefused_data();
    void serviceDetailRefused();

    void flagsOverHttps_data();
    void flagsOverHttps();
    void certificateAuthorityKept();

    void vpnClientConnects();
    void vpnClientRefused_data();
    void vpnClientRefused();
    void loginCheck_data();
    void loginCheck();

    void programServesUntilTerminated();
    void programWithoutVpnServers();
    void programRefuses_data();
    void programRefuses();

private:
    Answer send(const QByteArray &verb, const QUrl &url, const QByteArray &body = {},
                const QList<std::pair<QByteArray, QByteArray>> &headers = {},
                const QSslConfiguration &tls = QSslConfiguration::defaultConfiguration());
    Answer post(const QString &endpoint, const QByteArray &formBody);
    Answer postForm(const QUrl &url, const Fields &fields);
    // Google's redirect to the client's listener after the consent page.
    QUrl googleConsent(const QUrl &google, const Fields &request, const QString &decision, const QString &account = ginaGoogleId);
    QJsonObject googleToken(const QUrl &google, const QString &code, const QString &codeVerifier = verifier);
    Answer googlePerson(const QUrl &google, const QString &accessToken, const QString &query = "?personFields=emailAddresses,names,photos");
    Answer getWithToken(const QString &endpointAndQuery, const QString &token);
    QString signIn(const QString &email, const QString &password);
    QJsonObject serviceOf(const QString &email, const QString &password, int userId, int serviceId);
    QString servedOvpn(int serverId);
    QUrl api(const QString &endpointAndQuery) const;

    // Lives as long as the test object, so tokens and the state of the VPN servers carry over from
    // one test to the next.
    LoopbackProvider m_provider;
    // Keeps connections open between requests, which flagsOverHttps() has to undo before it tests
    // a handshake.
    QNetworkAccessManager m_network;
};

void tst_ProviderSim::initTestCase()
{
    QVERIFY(m_provider.tlsFolder.isValid());
    // A proxy configured on the machine must not receive requests meant for loopback addresses.
    m_network.setProxy(QNetworkProxy::NoProxy);
    QString error;
    // If this fails, Qt Test skips the test functions, and the reason is printed once here.
    QVERIFY2(m_provider.start(&error), qPrintable(error));
}

void tst_ProviderSim::formBodyDecoding_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("plus is a space, %2B a plus") << QByteArray("a=x+y%2Bz") << "a" << "x y+z";
    QTest::newRow("escaped & and =") << QByteArray("a=p%26ss%3Dw&b=2") << "a" << "p&ss=w";
    // %C3%BC are the two bytes of ü and %E2%82%AC the three of the euro sign. Taken byte by byte
    // they would give five characters instead of two.
    QTest::newRow("UTF-8 bytes") << QByteArray("a=%C3%BC%E2%82%AC") << QStringLiteral("a") << QStringLiteral("ü€");
    QTest::newRow("escaped key") << QByteArray("id%5Ftoken=c") << "id_token" << "c";
    // Only the first = separates key and value, so the rest of the pair, "b=c", is the value.
    QTest::newRow("value with a raw =") << QByteArray("a=b=c") << "a" << "b=c";
    QTest::newRow("key without value") << QByteArray("a&b=1") << "a" << "";
    QTest::newRow("empty pairs skipped") << QByteArray("&&a=1&") << "a" << "1";
    QTest::newRow("last of a repeated key") << QByteArray("a=1&a=2") << "a" << "2";
}

void tst_ProviderSim::formBodyDecoding()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QHash<QString, QString> fields = parseFormBody(body);
    // value() returns an empty string for a missing key too. Without this check the row "key
    // without value" would pass even if the key had been dropped.
    QVERIFY(fields.contains(key));
    QCOMPARE(fields.value(key), value);
}

namespace {

// Small data that loads without a fault, as the base for the rows below. Account 1 has a Google
// and an Apple identity and account 2 has neither, so a row can give account 2 an identity that
// clashes. The two servers differ in address and group, and the service refers to account 1 and to
// both servers.
QJsonObject validData()
{
    const auto server = [](int id, const char *ip, int group, const char *groupName) {
        return QJsonObject{{"id", id}, {"server_name", "S"}, {"server_ip", ip}, {"server_ipv4", ip},
                           {"flag", "de"}, {"server_group_id", group}, {"server_group_name", groupName},
                           {"status", "Online"}, {"server_status", "Enabled"}};
    };
    return QJsonObject{
        {"social", QJsonObject{}},
        {"ovpn_template", "remote {server_ip} 1194\n"},
        {"accounts", QJsonArray{QJsonObject{{"id", 1}, {"email", "a@x.test"}, {"password", "p"},
                                            {"google", QJsonObject{{"id", "111"}, {"given_name", "A"}}},
                                            {"apple", QJsonObject{{"id", "000111.a"}}}},
                                QJsonObject{{"id", 2}, {"email", "b@x.test"}}}},
        {"servers", QJsonArray{server(1, "127.0.0.2", 1, "G"), server(2, "127.0.0.3", 2, "H")}},
        {"services", QJsonArray{QJsonObject{{"id", 5}, {"account_id", 1}, {"status", "active"}, {"title", "T"},
                                            {"next_due_date", "2030-01-01"}, {"username", "u"}, {"password", "v"},
                                            {"onlineusers", 0}, {"max_connections", 1}, {"servers", QJsonArray{1, 2}}}}},
    };
}

// validData() with one field of one entry replaced (or removed, for an undefined value).
QByteArray changed(const QString &list, int index, const QString &key, const QJsonValue &value)
{
    QJsonObject data = validData();
    QJsonArray entries = data.value(list).toArray();
    QJsonObject entry = entries.at(index).toObject();
    if (value.isUndefined())
        entry.remove(key);
    else
        entry.insert(key, value);
    // The JSON classes hand out copies: the changed entry has to go back into its list, and the
    // list back into the data, to have an effect.
    entries.replace(index, entry);
    data.insert(list, entries);
    return QJsonDocument(data).toJson();
}

} // namespace

void tst_ProviderSim::dataFileFaults_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("fault");

    // Shows that the base data itself has no fault, so that in the rows made with changed() the
    // one change causes the message.
    QTest::newRow("valid") << QJsonDocument(validData()).toJson() << QString();
    QTest::newRow("not JSON") << QByteArray("{\"accounts\": [") << "not valid JSON";
    QTest::newRow("top level a list") << QByteArray("[]") << "the top level must be an object";
    QTest::newRow("id not a number") << changed("accounts", 0, "id", "1") << "accounts[0].id: must be a whole number";
    QTest::newRow("e-mail twice, other case") << changed("accounts", 1, "email", "A@X.test") << "accounts[1].email: A@X.test is used twice";
    QTest::newRow("Google id not digits") << changed("accounts", 1, "google", QJsonObject{{"id", "1a"}, {"given_name", "B"}})
                                          << "accounts[1].google.id: must be digits";
    // Clashes with the id of account 1. The fault is reported at the later entry, accounts[1].
    QTest::newRow("Google id twice") << changed("accounts", 1, "google", QJsonObject{{"id", "111"}, {"given_name", "B"}})
                                     << "accounts[1].google.id: 111 is used twice";
    QTest::newRow("Google without given name") << changed("accounts", 1, "google", QJsonObject{{"id", "222"}})
                                               << "accounts[1].google.given_name: must be a text";
    QTest::newRow("Google flag not true or false")
        << changed("accounts", 1, "google", QJsonObject{{"id", "222"}, {"given_name", "B"}, {"token_without_scope", "yes"}})
        << "accounts[1].google.token_without_scope: must be true or false";
    QTest::newRow("Apple identity not an object") << changed("accounts", 1, "apple", "000222.b") << "accounts[1].apple: must be an object";
    QTest::newRow("Apple id twice") << changed("accounts", 1, "apple", QJsonObject{{"id", "000111.a"}})
                                    << "accounts[1].apple.id: 000111.a is used twice";
    QTest::newRow("server not on loopback") << changed("servers", 0, "server_ip", "10.0.0.1") << "servers[0].server_ip: must be a loopback address";
    QTest::newRow("server_ipv4 not IPv4") << changed("servers", 0, "server_ipv4", "::1") << "servers[0].server_ipv4: must be an IPv4 loopback address";
    QTest::newRow("unknown flag") << changed("servers", 0, "flag", "zz") << "servers[0].flag: no flag picture named \"zz\"";
    // Server 2 moves to group 1, which server 1 calls "G", but keeps its own group name "H".
    QTest::newRow("one group, two names") << changed("servers", 1, "server_group_id", 1) << "servers[1].server_group_name: differs";
    // An undefined value makes changed() remove the field.
    QTest::newRow("missing field") << changed("servers", 1, "status", QJsonValue::Undefined) << "servers[1].status: must be a text";
    QTest::newRow("unknown account") << changed("services", 0, "account_id", 9) << "services[0].account_id: no account with id 9";
    // Positions count from 0: server 1 exists and 42 does not, so the message points to
    // servers[1].
    QTest::newRow("unknown server") << changed("services", 0, "servers", QJsonArray{1, 42}) << "services[0].servers[1]: names no server";
    QTest::newRow("negative count") << changed("services", 0, "onlineusers", -1) << "services[0].onlineusers: must be a whole number of at least 0";
    QTest::newRow("address twice") << changed("servers", 1, "server_ip", "127.0.0.2") << "servers[1].server_ip: 127.0.0.2 is used twice";
}

void tst_ProviderSim::dataFileFaults()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, fault);
    QString error;
    const std::optional<ProviderData> data = ProviderData::fromJson(json, &error);
    QCOMPARE(data.has_value(), fault.isEmpty());
    // An empty fault is a prefix of any text, so in the valid row only the line above decides.
    QVERIFY2(error.startsWith(fault), qPrintable(error));
}

void tst_ProviderSim::ovpnOverrides_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("ovpn");

    QJsonObject withoutTemplate = validData();
    withoutTemplate.remove("ovpn_template");
    QTest::newRow("template, address filled in") << QJsonDocument(validData()).toJson() << "remote 127.0.0.2 1194\n";
    QTest::newRow("own ovpn over the template") << changed("servers", 0, "ovpn", "own\n") << "own\n";
    // With no template and no text of the server's own, the function given to completeOvpn()
    // supplies the text.
    QTest::newRow("neither: the simulation's own") << QJsonDocument(withoutTemplate).toJson() << "made for 127.0.0.2";
}

void tst_ProviderSim::ovpnOverrides()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, ovpn);
    QString error;
    std::optional<ProviderData> data = ProviderData::fromJson(json, &error);
    QVERIFY2(data, qPrintable(error));
    // A short text takes the place of a full configuration here, so the result shows which of the
    // three sources was used.
    data->completeOvpn([](const Server &server) { return "made for " + server.ip; });
    QCOMPARE(data->server(1)->ovpn, ovpn);
}

void tst_ProviderSim::statusFileClients_data()
{
    QTest::addColumn<QByteArray>("text");
    // No value means that the text could not be read as a whole; an empty list means that it could
    // and nobody is connected.
    QTest::addColumn<std::optional<QStringList>>("usernames");

    const QByteArray head =
        "TITLE,OpenVPN 2.6.14 x86_64-pc-linux-gnu\n"
        "TIME,2026-12-16 02:59:48,1797389988\n"
        "HEADER,CLIENT_LIST,Common Name,Real Address,Virtual Address,Virtual IPv6 Address,Bytes Received,Bytes Sent,"
        "Connected Since,Connected Since (time_t),Username,Client ID,Peer ID,Data Channel Cipher\n";
    // The column for the IPv6 address is empty, hence the two commas in a row. Dropping empty
    // columns would shift the user name by one.
    const QByteArray clients =
        "CLIENT_LIST,two-61,127.0.0.1:58729,10.8.0.2,,943,1800,2026-12-16 02:59:46,1797389986,two-61,0,0,AES-256-GCM\n"
        "CLIENT_LIST,one-57,127.0.0.1:58730,10.8.0.3,,943,1800,2026-12-16 02:59:47,1797389987,one-57,1,1,AES-256-GCM\n";
    const QByteArray tail =
        "HEADER,ROUTING_TABLE,Virtual Address,Common Name,Real Address,Last Ref,Last Ref (time_t)\n"
        "ROUTING_TABLE,10.8.0.2,two-61,127.0.0.1:58729,2026-12-16 02:59:46,1797389986\n"
        "GLOBAL_STATS,Max bcast/mcast queue length,0\n"
        "END\n";
    QTest::newRow("two clients") << head + clients + tail << std::optional(QStringList{"two-61", "one-57"});
    QTest::newRow("no client") << head + tail << std::optional(QStringList{});
    // Sixty characters end within the date of the first client, and the END line is missing. The
    // names seen so far must not be reported as the full list, or the other client would seem to
    // have left.
    QTest::newRow("half written") << head + clients.left(60) << std::optional<QStringList>();
}

void tst_ProviderSim::statusFileClients()
{
    QFETCH(QByteArray, text);
    QFETCH(std::optional<QStringList>, usernames);
    QCOMPARE(connectedUsernames(text), usernames);
}

Answer tst_ProviderSim::send(const QByteArray &verb, const QUrl &url, const QByteArray &body,
                             const QList<std::pair<QByteArray, QByteArray>> &headers, const QSslConfiguration &tls)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(tls);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // Qt 6 follows redirects by default. The tests need the 302 or 303 itself and its Location,
    // and some targets have no listener.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The manager does not delete its replies; the pointer does so when the answer has been copied
    // out.
    std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(request, verb, body));
    // Set up before the event loop runs again, so the signal cannot be missed.
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // The lambda lets QVERIFY be used in a function with a result. After a timeout the test has
    // failed, and the status below reads 0.
    [&] { QVERIFY(finished.wait(10000)); }();
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->error(),
            reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll(), reply->rawHeader("Location")};
}

QUrl tst_ProviderSim::api(const QString &endpointAndQuery) const
{
    // Joined as text on purpose: resolving "/login" against the address would replace its path and
    // lose "/api".
    return QUrl(m_provider.simulation.apiAddress().toString() + endpointAndQuery);
}

Answer tst_ProviderSim::post(const QString &endpoint, const QByteArray &formBody)
{
    // This content type names a charset while that of postForm() does not, so the tests send form
    // bodies in both ways.
    return send("POST", api(endpoint), formBody,
                {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}});
}

Answer tst_ProviderSim::postForm(const QUrl &url, const Fields &fields)
{
    return send("POST", url, form(fields), {{"Content-Type", "application/x-www-form-urlencoded"}});
}

QUrl tst_ProviderSim::googleConsent(const QUrl &google, const Fields &request, const QString &decision, const QString &account)
{
    // The request's own fields go along with the user's choice, as the hidden fields of the
    // consent page would bring them back.
    const Answer answer = postForm(google.toString() + "/consent", request + Fields{{"account", account}, {"decision", decision}});
    [&] { QCOMPARE(answer.status, 302); }();
    // Strict mode makes the address invalid if the simulation sent raw quotes or spaces, instead
    // of quietly repairing it.
    return QUrl::fromEncoded(answer.location, QUrl::StrictMode);
}

QJsonObject tst_ProviderSim::googleToken(const QUrl &google, const QString &code, const QString &codeVerifier)
{
    // Returns the JSON of a refusal as well; callers see from the missing access_token that the
    // exchange failed.
    return postForm(google.toString() + "/token", {{"client_id", googleClientId}, {"client_secret", googleSecret},
                                                   {"code", code}, {"code_verifier", codeVerifier},
                                                   {"grant_type", "authorization_code"}, {"redirect_uri", clientListener}})
        .json();
}

Answer tst_ProviderSim::googlePerson(const QUrl &google, const QString &accessToken, const QString &query)
{
    QList<std::pair<QByteArray, QByteArray>> headers;
    // An empty token sends no Authorization header at all, rather than one with nothing after
    // "Bearer".
    if (!accessToken.isEmpty())
        headers.append({"Authorization", "Bearer " + accessToken.toLatin1()});
    return send("GET", QUrl(google.toString() + "/v1/people/me" + query), {}, headers);
}

Answer tst_ProviderSim::getWithToken(const QString &endpointAndQuery, const QString &token)
{
    return send("GET", api(endpointAndQuery), {}, {{"Authorization", "Bearer " + token.toLatin1()}});
}

QString tst_ProviderSim::signIn(const QString &email, const QString &password)
{
    // A refused login has no access_token and gives an empty string; it shows in the caller's next
    // check.
    return post("/login", form({{"email", email}, {"password", password}})).json().value("access_token").toString();
}

QJsonObject tst_ProviderSim::serviceOf(const QString &email, const QString &password, int userId, int serviceId)
{
    // serviceId fills %1 and userId fills %2, the reverse of the parameter order.
    const QString query = QStringLiteral("/addon-modules/quelbinvpn?action=getservice&serviceid=%1&userid=%2").arg(serviceId).arg(userId);
    return getWithToken(query, signIn(email, password)).json().value("service").toObject();
}

// The configuration served for one of the servers of "VPN Premium", which lists every group.
QString tst_ProviderSim::servedOvpn(int serverId)
{
    const QJsonArray servers = serviceOf("two@demo.test", "demo-two", 2, 61).value("server").toArray();
    const auto server = std::find_if(servers.begin(), servers.end(),
                                     [serverId](const QJsonValue &record) { return record["id"].toInt() == serverId; });
    // An id that is not in the list gives an empty configuration.
    return server == servers.end() ? QString() : QJsonValue(*server)["ovpn"].toString();
}

void tst_ProviderSim::passwordSignIn_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("userId");    // 0: refused
    QTest::addColumn<QString>("answer"); // the user's e-mail on success, else the message

    const QString mismatch = QStringLiteral("These credentials do not match our records.");
    QTest::newRow("demo account")
        << form({{"email", "one@demo.test"}, {"password", "demo-one"}}) << 200 << 1 << "one@demo.test";
    // The password travels as p%26ss%3Dw%2Brd+x. A server that decoded the body before splitting
    // it would see only "p", which the row "password cut at its &" expects to be refused.
    QTest::newRow("password with & = + and a space")
        << form({{"email", "three@demo.test"}, {"password", "p&ss=w+rd x"}}) << 200 << 3 << "three@demo.test";
    QTest::newRow("e-mail in other letter case")
        << form({{"email", "Two@Demo.TEST"}, {"password", "demo-two"}}) << 200 << 2 << "two@demo.test";
    // The password is real but belongs to another account, so matching it against any account
    // would wrongly succeed.
    QTest::newRow("wrong password") << form({{"email", "one@demo.test"}, {"password", "demo-two"}}) << 401 << 0 << mismatch;
    QTest::newRow("password cut at its &") << form({{"email", "three@demo.test"}, {"password", "p"}}) << 401 << 0 << mismatch;
    // Gives the same status and message as a wrong password, so the answer does not tell whether
    // the address is known.
    QTest::newRow("unknown e-mail") << form({{"email", "nobody@demo.test"}, {"password", "demo-one"}}) << 401 << 0 << mismatch;
    // A missing field is reported as such with 422, apart from the 401 for credentials that do not
    // match.
    QTest::newRow("no password") << form({{"email", "one@demo.test"}}) << 422 << 0 << "The password field is required.";
    QTest::newRow("no e-mail") << form({{"password", "demo-one"}}) << 422 << 0 << "The email field is required.";
}

void tst_ProviderSim::passwordSignIn()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(int, userId);
    QFETCH(QString, answer);

    const Answer reply = post("/login", body);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.contentType, QByteArray("application/json; charset=utf-8"));
    const QJsonObject json = reply.json();
    // Compared as a JSON value, so the text "true" or the number 1 would not pass.
    QCOMPARE(json.value("success"), QJsonValue(userId != 0));
    if (userId == 0) {
        QCOMPARE(json.value("message").toString(), answer);
        // A refusal must not carry a token beside its message.
        QVERIFY(!json.contains("access_token"));
        return;
    }
    QVERIFY(json.value("access_token").toString().size() >= 40);
    QCOMPARE(json.value("user")["id"], QJsonValue(userId));
    QCOMPARE(json.value("user")["email"].toString(), answer);
}

void tst_ProviderSim::socialSignIn_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("userId"); // 0: refused
    QTest::addColumn<QString>("message");

    // The complete form of a known Google identity; with() changes one field of it per row, so a
    // refusal can be traced to that field.
    const Fields gina{{"email", "google@demo.test"}, {"given_name", "Gina"}, {"family_name", "Garcia"},
                      {"avatar", "http://127.0.0.1/a.png"}, {"oauth_uid", ginaGoogleId}, {"oauth_provider", "google"}};
    const QString unverified = QStringLiteral("Google sign-in could not be verified.");
    QTest::newRow("Google, known identity") << "/mobilelogin" << form(gina) << 4 << QString();
    QTest::newRow("Google, e-mail in other letter case")
        << "/mobilelogin" << form(with(gina, "email", "Google@Demo.TEST")) << 4 << QString();
    QTest::newRow("Google, unknown id") << "/mobilelogin" << form(with(gina, "oauth_uid", "1234")) << 0 << unverified;
    // The address and the id both exist but belong to different accounts. Accepting either alone
    // would sign Gina in as account 2.
    QTest::newRow("Google, e-mail of another account")
        << "/mobilelogin" << form(with(gina, "email", "two@demo.test")) << 0 << unverified;
    // An unknown address is refused even with a known id; no account is created for it.
    QTest::newRow("Google, unknown e-mail")
        << "/mobilelogin" << form(with(gina, "email", "newcomer@demo.test")) << 0 << unverified;
    // The null value leaves the field out. The next row sends family_name with an empty value
    // instead, and both count as missing.
    QTest::newRow("Google without e-mail")
        << "/mobilelogin" << form(with(gina, "email", {})) << 0 << "The email field is required.";
    QTest::newRow("Google without family name")
        << "/mobilelogin" << form(with(gina, "family_name", "")) << 0 << "The family name field is required.";
    QTest::newRow("Google form naming another provider")
        << "/mobilelogin" << form(with(gina, "oauth_provider", "apple")) << 0 << "The selected oauth provider is invalid.";
    // The field is called id_token, but it carries the code that the provider's callback page
    // hands to the client, as appleSignIn() shows.
    QTest::newRow("Apple unknown code")
        << "/loginwithapple" << form({{"id_token", "forged"}, {"oauth_provider", "apple"}}) << 0
        << "Apple sign-in could not be verified.";
    QTest::newRow("Apple without code")
        << "/loginwithapple" << form({{"oauth_provider", "apple"}}) << 0 << "The id token field is required.";
}

void tst_ProviderSim::socialSignIn()
{
    QFETCH(QString, endpoint);
    QFETCH(QByteArray, body);
    QFETCH(int, userId);
    QFETCH(QString, message);

    const QJsonObject json = post(endpoint, body).json();
    QCOMPARE(json.value("success"), QJsonValue(userId != 0));
    if (userId == 0) {
        QCOMPARE(json.value("message").toString(), message);
        return;
    }
    QCOMPARE(json.value("user")["id"], QJsonValue(userId));
    const QString token = json.value("access_token").toString();
    // Uses the token once, which shows that it is accepted elsewhere and not merely present.
    QVERIFY(getWithToken("/services", token).json().value("success").toBool());
}

void tst_ProviderSim::socialSettings()
{
    const Answer answer = send("GET", api("/getsocialloginurl"), {},
                               {{"Content-Type", "application/json"}, {"Accept", "application/json"}});
    const QJsonObject json = answer.json();
    QCOMPARE(answer.status, 200);
    QCOMPARE(json.value("success"), QJsonValue(true));
    // Checks only that these are filled in; `key` in the message tells which one is not.
    for (const char *key : {"googleclientid", "googlesecret", "appleclientid"})
        QVERIFY2(!json.value(key).toString().isEmpty(), key);
    // The data file's "{api}/auth/apple/callback", on the running simulation.
    QCOMPARE(json.value("appleredirect").toString(), api("/auth/apple/callback").toString());
}

void tst_ProviderSim::googleConsentPage_data()
{
    QTest::addColumn<Fields>("request");
    QTest::addColumn<QString>("problem"); // empty: the page is shown

    // Each row below changes one field of this request, so the page's message can be traced to it.
    const Fields valid = googleRequest();
    QTest::newRow("valid") << valid << QString();
    // Both spellings of the local machine are accepted, with an empty path or "/", as long as a
    // port is given.
    QTest::newRow("localhost, path /") << with(valid, "redirect_uri", "http://localhost:5555/") << QString();
    QTest::newRow("unknown client id") << with(valid, "client_id", "other.apps.googleusercontent.invalid")
                                       << "The OAuth client was not found.";
    QTest::newRow("redirect off loopback") << with(valid, "redirect_uri", "http://192.0.2.1:5555") << "Invalid redirect_uri";
    // A loopback address alone is not enough: without a port it is refused like a foreign host.
    QTest::newRow("redirect without port") << with(valid, "redirect_uri", "http://127.0.0.1/") << "Invalid redirect_uri";
    QTest::newRow("redirect with a path") << with(valid, "redirect_uri", "http://127.0.0.1:5555/cb") << "Invalid redirect_uri";
    QTest::newRow("redirect over https") << with(valid, "redirect_uri", "https://127.0.0.1:5555") << "Invalid redirect_uri";
    // {} leaves the parameter out, so the message speaks of a missing one, not of an invalid one.
    QTest::newRow("no challenge") << with(valid, "code_challenge", {}) << "Missing required parameter: code_challenge";
    QTest::newRow("plain method") << with(valid, "code_challenge_method", "plain") << "Invalid code_challenge_method";
    QTest::newRow("implicit grant") << with(valid, "response_type", "token") << "Invalid response_type";
    QTest::newRow("scope without profile") << with(valid, "scope", "email openid") << "Invalid scope";
}

void tst_ProviderSim::googleConsentPage()
{
    QFETCH(Fields, request);
    QFETCH(QString, problem);

    const QUrl google = m_provider.simulation.googleAddress();
    const Answer page = send("GET", withQuery(google.toString() + "/auth", request));
    QCOMPARE(page.contentType, QByteArray("text/html; charset=utf-8"));
    // No redirect even for a faulty request: the fault is shown on the page and nothing is sent on
    // to an address that failed the check.
    QVERIFY(page.location.isEmpty());
    // The consent form comes back with the same values, and is checked again.
    const Answer consent = postForm(google.toString() + "/consent", request + Fields{{"account", ginaGoogleId}, {"decision", "Allow"}});
    if (!problem.isEmpty()) {
        QCOMPARE(page.status, 400);
        QVERIFY2(page.body.contains(problem.toHtmlEscaped().toUtf8()), page.body.constData());
        QVERIFY(page.body.contains("Error 400: invalid_request"));
        QCOMPARE(consent.status, 400);
        QVERIFY(consent.location.isEmpty());
        return;
    }
    QCOMPARE(page.status, 200);
    // In the page the angle brackets around the e-mail address have to be escaped, or the browser
    // would take it for a tag.
    verifyAccountChoice(page, "Sign in with Google (demo)", "/google/consent",
                        "value=\"" + ginaGoogleId + "\" checked> Gina Garcia &lt;google@demo.test&gt;", {"Allow", "Deny"});
    // The state came with quotes and angle brackets: escaped, and read back as sent.
    QVERIFY(!page.body.contains("<x>"));
    for (const char *field : {"client_id", "redirect_uri", "scope", "code_challenge", "state"}) {
        // Always found here: the rows that get this far use the valid request, with at most the
        // redirect_uri replaced, and it has each of these fields.
        const auto sent = std::find_if(request.cbegin(), request.cend(), [&](const auto &pair) { return pair.first == field; });
        QCOMPARE(inputValue(page.body, field), sent->second);
    }
    QCOMPARE(consent.status, 302);
}

void tst_ProviderSim::googleConsentAnswer_data()
{
    QTest::addColumn<QString>("decision");
    QTest::newRow("Allow") << "Allow";
    QTest::newRow("Deny") << "Deny";
}

void tst_ProviderSim::googleConsentAnswer()
{
    QFETCH(QString, decision);

    const QUrl target = googleConsent(m_provider.simulation.googleAddress(), googleRequest(), decision);
    // Without its query the target has to be the client's listener; the answer travels in the
    // query alone.
    QCOMPARE(target.adjusted(QUrl::RemoveQuery), QUrl(clientListener));
    QCOMPARE(queryValue(target, "state"), "s&t \"<x>\"");
    // A denial comes back by the same redirect and with the state, but with an error in place of
    // the code.
    if (decision == "Deny") {
        QCOMPARE(queryValue(target, "error"), "access_denied");
        QVERIFY(!QUrlQuery(target).hasQueryItem("code"));
        return;
    }
    QVERIFY(queryValue(target, "code").size() >= 22); // 128 bits in base64url
    QCOMPARE(queryValue(target, "scope"), googleScope);
    QVERIFY(!QUrlQuery(target).hasQueryItem("error"));
}

void tst_ProviderSim::googleTokenExchange_data()
{
    QTest::addColumn<QString>("codeChallenge"); // of the consent
    QTest::addColumn<Fields>("changes");        // of the token request
    QTest::addColumn<QString>("earlierVerifier"); // empty: no exchange of the same code before
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // empty: success

    // Replaces the leading "d" with "e": length and alphabet stay valid, so only the hash can give
    // the difference away.
    const QString wrongVerifier = QString(verifier).replace(0, 1, "e");
    // RFC 7636 asks for at least 43 characters. The challenge below is computed from this short
    // verifier, so the hash matches and the length is the only reason left to refuse it.
    const QString shortVerifier = verifier.left(42);
    const QString shortChallenge = QString::fromLatin1(
        QCryptographicHash::hash(shortVerifier.toLatin1(), QCryptographicHash::Sha256).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    QTest::newRow("right verifier") << challenge << Fields{} << QString() << 200 << QString();
    QTest::newRow("wrong verifier") << challenge << Fields{{"code_verifier", wrongVerifier}} << QString() << 400 << "invalid_grant";
    QTest::newRow("verifier of 42 characters") << shortChallenge << Fields{{"code_verifier", shortVerifier}} << QString() << 400 << "invalid_grant";
    QTest::newRow("no verifier") << challenge << Fields{{"code_verifier", {}}} << QString() << 400 << "invalid_grant";
    QTest::newRow("wrong secret") << challenge << Fields{{"client_secret", "guess"}} << QString() << 401 << "invalid_client";
    QTest::newRow("other client") << challenge << Fields{{"client_id", "other.apps.googleusercontent.invalid"}} << QString() << 401 << "invalid_client";
    // A valid loopback address, but port 5556 instead of the 5555 of the consent. The exchange has
    // to repeat the address the code was issued for.
    QTest::newRow("other redirect_uri") << challenge << Fields{{"redirect_uri", "http://127.0.0.1:5556"}} << QString() << 400 << "invalid_grant";
    // The earlier exchange uses the right verifier and so spends the code; repeating the same
    // request must fail.
    QTest::newRow("reused code") << challenge << Fields{} << verifier << 400 << "invalid_grant";
    // A code is spent by its first exchange, even one that failed.
    QTest::newRow("code tried before") << challenge << Fields{} << wrongVerifier << 400 << "invalid_grant";
    QTest::newRow("unknown code") << challenge << Fields{{"code", "forged-code-forged-code-forged"}} << QString() << 400 << "invalid_grant";
    QTest::newRow("no code") << challenge << Fields{{"code", {}}} << QString() << 400 << "invalid_request";
    QTest::newRow("refresh grant") << challenge << Fields{{"grant_type", "refresh_token"}} << QString() << 400 << "unsupported_grant_type";
}

void tst_ProviderSim::googleTokenExchange()
{
    QFETCH(QString, codeChallenge);
    QFETCH(Fields, changes);
    QFETCH(QString, earlierVerifier);
    QFETCH(int, status);
    QFETCH(QString, error);

    const QUrl google = m_provider.simulation.googleAddress();
    // Each row gets a code of its own, so a code spent in one row cannot influence the next.
    const QString code = queryValue(googleConsent(google, googleRequest(codeChallenge), "Allow"), "code");
    Fields request{{"client_id", googleClientId}, {"client_secret", googleSecret}, {"code", code}, {"code_verifier", verifier},
                   {"grant_type", "authorization_code"}, {"redirect_uri", clientListener}};
    // A change with a null value removes its field, which is how the rows "no verifier" and "no
    // code" are made.
    for (const auto &[key, value] : changes)
        request = with(request, key, value);
    // The earlier exchange differs from the later one at most in its verifier. Its answer is not
    // looked at; what counts is that the code has been used.
    if (!earlierVerifier.isEmpty())
        postForm(google.toString() + "/token", with(request, "code_verifier", earlierVerifier));

    const Answer answer = postForm(google.toString() + "/token", request);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.contentType, QByteArray("application/json; charset=utf-8"));
    const QJsonObject json = answer.json();
    if (!error.isEmpty()) {
        QCOMPARE(json.value("error").toString(), error);
        // Beside the error code there has to be a text for people, and no token may slip into the
        // answer.
        QVERIFY(!json.value("error_description").toString().isEmpty());
        QVERIFY(!json.contains("access_token"));
        return;
    }
    QVERIFY(json.value("access_token").toString().size() >= 22);
    QCOMPARE(json.value("expires_in"), QJsonValue(3599));
    QCOMPARE(json.value("scope").toString(), googleScope);
    QCOMPARE(json.value("token_type").toString(), "Bearer");
    QVERIFY(!json.value("id_token").toString().isEmpty());
}

void tst_ProviderSim::googlePeople_data()
{
    QTest::addColumn<QString>("credential"); // "google": a token of the token endpoint
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");

    const QString allFields = QStringLiteral("?personFields=emailAddresses,names,photos");
    QTest::newRow("token of the token endpoint") << "google" << allFields << 200;
    QTest::newRow("no token") << "none" << allFields << 401;
    QTest::newRow("unknown token") << "unknown" << allFields << 401;
    // A token from /login is valid for the provider's API only; Google's side has to refuse it as
    // unknown.
    QTest::newRow("provider's own token") << "provider" << allFields << 401;
    QTest::newRow("no personFields") << "google" << QString() << 400;
    // One unknown field spoils the request, although "names" is a valid one.
    QTest::newRow("unknown personFields") << "google" << "?personFields=names,birthdays" << 400;
}

void tst_ProviderSim::googlePeople()
{
    QFETCH(QString, credential);
    QFETCH(QString, query);
    QFETCH(int, status);

    const QUrl google = m_provider.simulation.googleAddress();
    QString token;
    // Long enough and made of allowed characters, so it can be refused only because it was not
    // issued. For "none" no branch applies and the token stays empty.
    if (credential == "unknown")
        token = QString(43, u'A');
    else if (credential == "provider")
        token = signIn("one@demo.test", "demo-one");
    else if (credential == "google")
        token = googleToken(google, queryValue(googleConsent(google, googleRequest(), "Allow"), "code")).value("access_token").toString();

    const Answer answer = googlePerson(google, token, query);
    QCOMPARE(answer.status, status);
    const QJsonObject person = answer.json();
    if (status == 401) {
        // The extra parentheses are needed because the macro would otherwise split its arguments
        // at the commas between the braces.
        QCOMPARE(person, (QJsonObject{{"error", QJsonObject{{"code", 401},
                                                            {"message", "Request had invalid authentication credentials."},
                                                            {"status", "UNAUTHENTICATED"}}}}));
        return;
    }
    if (status == 400) {
        QCOMPARE(person["error"]["status"].toString(), "INVALID_ARGUMENT");
        return;
    }
    QCOMPARE(person.value("resourceName").toString(), "people/" + ginaGoogleId);
    QVERIFY(!person.value("etag").toString().isEmpty());
    // Indexing a member or an entry that is not there gives an undefined value, so a wrong shape
    // fails the comparisons below and does not crash.
    const QJsonValue email = person["emailAddresses"][0];
    QCOMPARE(email["value"].toString(), "google@demo.test");
    QCOMPARE(email["metadata"]["primary"], QJsonValue(true));
    QCOMPARE(email["metadata"]["verified"], QJsonValue(true));
    QCOMPARE(email["metadata"]["source"]["id"].toString(), ginaGoogleId);
    const QJsonObject name = person["names"][0].toObject();
    QCOMPARE(name.value("displayName").toString(), "Gina Garcia");
    QCOMPARE(name.value("givenName").toString(), "Gina");
    QCOMPARE(name.value("familyName").toString(), "Garcia");
    // The photo address lies on the simulation itself. The next test has an account whose data
    // names a photo of its own, which is passed on unchanged.
    QCOMPARE(person["photos"][0]["url"].toString(), google.toString() + "/photos/" + ginaGoogleId + ".png");
}

void tst_ProviderSim::googleAccountWithoutFamilyName()
{
    // A provider of its own, whose one Google account has no family name, a
    // photo of its own, and a token answer without scope.
    QJsonObject data = validData();
    // The shared helpers send these two values, so this simulation has to know the same client.
    data.insert("social", QJsonObject{{"googleclientid", googleClientId}, {"googlesecret", googleSecret}});
    // The account keeps the id 1 because the service in validData() refers to it; with another id
    // the data would be refused.
    data.insert("accounts", QJsonArray{QJsonObject{{"id", 1}, {"email", "mono@x.test"},
                                                   {"google", QJsonObject{{"id", "9876"}, {"given_name", "Mono"},
                                                                          {"photo", "http://127.0.0.1/mono.png"},
                                                                          {"token_without_scope", true}}}}});
    QTemporaryDir folder;
    QFile dataFile(folder.filePath("data.json"));
    QVERIFY(dataFile.open(QIODevice::WriteOnly));
    dataFile.write(QJsonDocument(data).toJson());
    dataFile.close();
    SimulationSettings settings;
    settings.dataFile = dataFile.fileName();
    // Port 0 lets the system choose a free port, so this simulation can run beside the shared one.
    settings.apiPort = 0;
    settings.flagPort = 0;
    settings.tlsFolder = folder.filePath("tls");
    // Only the Google pages are needed here, so no OpenVPN processes are started.
    settings.runVpnServers = false;
    ProviderSimulation simulation;
    QString error;
    QVERIFY2(simulation.start(settings, &error), qPrintable(error));

    const QUrl google = simulation.googleAddress();
    // The helper chooses Gina's account by default; this simulation knows only 9876.
    const QJsonObject token = googleToken(google, queryValue(googleConsent(google, googleRequest(), "Allow", "9876"), "code"));
    QVERIFY(!token.value("access_token").toString().isEmpty());
    QVERIFY(!token.contains("scope"));
    const QJsonObject person = googlePerson(google, token.value("access_token").toString()).json();
    const QJsonObject name = person["names"][0].toObject();
    // Just the given name, without a trailing space where the family name would follow.
    QCOMPARE(name.value("displayName").toString(), "Mono");
    QCOMPARE(name.value("givenName").toString(), "Mono");
    // The field has to be absent, not present and empty.
    QVERIFY(!name.contains("familyName"));
    QCOMPARE(person["photos"][0]["url"].toString(), "http://127.0.0.1/mono.png");
}

void tst_ProviderSim::appleAuthorizationPage_data()
{
    QTest::addColumn<QString>("key");   // of the request to change
    QTest::addColumn<QString>("value"); // null: left out
    QTest::addColumn<QString>("problem"); // empty: the page is shown

    // Replaces the state by the value it already has, so this request is valid and differs only in
    // the order of its fields.
    QTest::newRow("valid") << "state" << "45678" << QString();
    QTest::newRow("unknown client id") << "client_id" << "other.client" << "invalid_client";
    // The path is right but the port is 9 and not that of the running simulation, so the address
    // is not the callback it has on record.
    QTest::newRow("other redirect") << "redirect_uri" << "http://127.0.0.1:9/api/auth/apple/callback" << "invalid_request";
    QTest::newRow("query mode") << "response_mode" << "query" << "invalid_request";
    QTest::newRow("code alone") << "response_type" << "code" << "invalid_request";
    // The null value takes the field out of the request.
    QTest::newRow("no redirect") << "redirect_uri" << QString() << "invalid_request";
}

void tst_ProviderSim::appleAuthorizationPage()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, problem);

    const Fields request = with(appleRequest(api("/auth/apple/callback").toString()), key, value);
    const QUrl apple = m_provider.simulation.appleAddress();
    const Answer page = send("GET", withQuery(apple.toString() + "/auth/authorize", request));
    // Posted whatever the page answered, so skipping the page does not get a faulty request
    // through.
    const Answer consent = postForm(apple.toString() + "/consent", request + Fields{{"account", appleId}, {"decision", "Continue"}});
    QCOMPARE(page.contentType, QByteArray("text/html; charset=utf-8"));
    if (!problem.isEmpty()) {
        QCOMPARE(page.status, 400);
        QVERIFY2(page.body.contains(problem.toUtf8()), page.body.constData());
        QCOMPARE(consent.status, 400);
        // The refusal must not contain a code that a form could pass on.
        QVERIFY(!consent.body.contains("name=\"code\""));
        return;
    }
    QCOMPARE(page.status, 200);
    verifyAccountChoice(page, "Sign in with Apple (demo)", "/apple/consent", "value=\"" + appleId + "\" checked> apple@demo.test",
                        {"Continue", "Cancel"});
    QCOMPARE(inputValue(page.body, "redirect_uri"), api("/auth/apple/callback").toString());
    // 200 and not a redirect: with form_post the answer is a page whose form carries the result to
    // the callback.
    QCOMPARE(consent.status, 200);
}

void tst_ProviderSim::appleSignIn()
{
    // Apple's form_post: a page whose form posts itself to the provider's callback page.
    const QString callback = api("/auth/apple/callback").toString();
    const Answer consent = postForm(m_provider.simulation.appleAddress().toString() + "/consent",
                                    appleRequest(callback) + Fields{{"account", appleId}, {"decision", "Continue"}});
    QCOMPARE(consent.status, 200);
    // The target is the provider's own callback page, not the client, which hears of the result
    // only after that page.
    QVERIFY(consent.body.contains("<form method=\"post\" action=\"" + callback.toLatin1() + "\">"));
    // The script below submits the form by itself; a browser without scripts shows this button
    // instead.
    QVERIFY(consent.body.contains("<noscript><button type=\"submit\">"));
    QVERIFY(consent.body.contains("document.forms[0].submit()"));
    const QString appleCode = inputValue(consent.body, "code");
    QVERIFY(appleCode.size() >= 22);
    QVERIFY(!inputValue(consent.body, "id_token").isEmpty());
    QCOMPARE(inputValue(consent.body, "state"), "45678");

    // The fields a browser would post from that page, read back from its hidden inputs.
    const Fields posted{{"code", appleCode}, {"id_token", inputValue(consent.body, "id_token")}, {"state", "45678"}};
    const Answer redirect = postForm(callback, posted);
    // 303 tells the browser to fetch the new address with GET, so the posted fields are not sent
    // on to the client.
    QCOMPARE(redirect.status, 303);
    const QUrl client = QUrl::fromEncoded(redirect.location, QUrl::StrictMode);
    // The state 45678 has become the port of the address.
    QCOMPARE(client.adjusted(QUrl::RemoveQuery), QUrl("http://127.0.0.1:45678/"));
    // A code the provider issued itself. From here on the client works with this one and does not
    // see Apple's.
    const QString signInCode = queryValue(client, "code");
    QVERIFY(signInCode.size() >= 22);

    // Apple's code is good once.
    const Answer again = postForm(callback, posted);
    // The same three fields a second time: no redirect may follow, as that would hand out another
    // sign-in code.
    QCOMPARE(again.status, 400);
    QVERIFY(again.location.isEmpty());

    // So is the provider's.
    const QByteArray login = form({{"id_token", signInCode}, {"oauth_provider", "apple"}});
    // Leads to account 5, to which the chosen Apple identity belongs.
    const QJsonObject first = post("/loginwithapple", login).json();
    QCOMPARE(first.value("success"), QJsonValue(true));
    QCOMPARE(first.value("user")["id"], QJsonValue(5));
    QCOMPARE(first.value("user")["email"].toString(), "apple@demo.test");
    // Service 59 shows that the token opens the services of this account and not those of another.
    QCOMPARE(getWithToken("/services", first.value("access_token").toString()).json().value("services")["data"][0]["id"], QJsonValue(59));
    const Answer second = post("/loginwithapple", login);
    // The very body that succeeded a moment ago is now refused, with the same message as an
    // invented code.
    QCOMPARE(second.status, 401);
    QCOMPARE(second.json().value("message").toString(), "Apple sign-in could not be verified.");
}

void tst_ProviderSim::appleCancelled()
{
    const QString callback = api("/auth/apple/callback").toString();
    const Answer consent = postForm(m_provider.simulation.appleAddress().toString() + "/consent",
                                    appleRequest(callback) + Fields{{"account", appleId}, {"decision", "Cancel"}});
    // Cancelling also answers with a self-posting page: it carries the error and the state where a
    // code would be.
    QCOMPARE(consent.status, 200);
    QCOMPARE(inputValue(consent.body, "error"), "user_cancelled_authorize");
    QCOMPARE(inputValue(consent.body, "state"), "45678");
    QVERIFY(!consent.body.contains("name=\"code\""));

    // For a cancelled sign-in the callback shows a page and does not redirect, so the client's
    // listener gets no request.
    const Answer page = postForm(callback, {{"error", "user_cancelled_authorize"}, {"state", "45678"}});
    QCOMPARE(page.status, 200);
    QCOMPARE(page.contentType, QByteArray("text/html; charset=utf-8"));
    QVERIFY(page.body.contains("cancelled"));
    QVERIFY(page.location.isEmpty());
}

void tst_ProviderSim::appleCallbackRefused_data()
{
    QTest::addColumn<Fields>("fields");
    QTest::newRow("unknown code") << Fields{{"code", "forged-code-forged-code"}, {"id_token", "x"}, {"state", "45678"}};
    QTest::newRow("no code") << Fields{{"id_token", "x"}, {"state", "45678"}};
    // The state must be a usable port number. 0 and 65536 are the values next to the range of 1 to
    // 65535 on either side.
    QTest::newRow("state 0") << Fields{{"code", "c"}, {"state", "0"}};
    QTest::newRow("state past the ports") << Fields{{"code", "c"}, {"state", "65536"}};
    // Has to be refused as a whole, not read as 4 up to the first letter.
    QTest::newRow("state not a number") << Fields{{"code", "c"}, {"state", "4a"}};
    // The same error with a valid state gets the page for a cancelled sign-in in appleCancelled();
    // without a state it is refused.
    QTest::newRow("no state") << Fields{{"error", "user_cancelled_authorize"}};
}

void tst_ProviderSim::appleCallbackRefused()
{
    QFETCH(Fields, fields);
    const Answer page = postForm(api("/auth/apple/callback"), fields);
    QCOMPARE(page.status, 400);
    QCOMPARE(page.contentType, QByteArray("text/html; charset=utf-8"));
    // A refused callback must not send the browser to any port of the local machine.
    QVERIFY(page.location.isEmpty());
}

void tst_ProviderSim::tokenRequired_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<Credential>("credential");

    const QString detail = QStringLiteral("/addon-modules/quelbinvpn?action=getservice&serviceid=57&userid=1");
    for (const QString &endpoint : {QStringLiteral("/services"), detail}) {
        // Takes the part before the question mark as the row name. Two endpoints with three
        // credentials each give six rows.
        const QByteArray name = endpoint.section(u'?', 0, 0).toLatin1();
        QTest::addRow("%s, no token", name.constData()) << endpoint << Credential::None;
        QTest::addRow("%s, unknown token", name.constData()) << endpoint << Credential::Unknown;
        QTest::addRow("%s, real token, other scheme", name.constData()) << endpoint << Credential::OtherScheme;
    }
}

void tst_ProviderSim::tokenRequired()
{
    QFETCH(QString, endpoint);
    QFETCH(Credential, credential);

    QList<std::pair<QByteArray, QByteArray>> headers;
    if (credential == Credential::Unknown)
        headers.append({"Authorization", "Bearer " + QByteArray(48, 'A')});
    // The token itself would be accepted; only the word in front of it is wrong.
    if (credential == Credential::OtherScheme)
        headers.append({"Authorization", "Basic " + signIn("one@demo.test", "demo-one").toLatin1()});

    const Answer answer = send("GET", api(endpoint), {}, headers);
    QCOMPARE(answer.status, 401);
    // Comparing the whole body shows that the three cases get the same answer.
    QCOMPARE(answer.json(), (QJsonObject{{"success", false}, {"message", "Unauthenticated."}}));
}

void tst_ProviderSim::servicesOfTheTokensAccountOnly_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QList<int>>("serviceIds");
    QTest::addColumn<QStringList>("statuses");

    QTest::newRow("one service") << "one@demo.test" << "demo-one" << QList<int>{57} << QStringList{"active"};
    // A suspended service is listed too; its status tells it apart, and the VPN servers refuse its
    // login in vpnClientRefused().
    QTest::newRow("two active, one suspended")
        << "two@demo.test" << "demo-two" << QList<int>{61, 62, 63} << QStringList{"active", "active", "suspended"};
    // An account without services gets a successful answer with an empty list, not an error.
    QTest::newRow("no services") << "three@demo.test" << "p&ss=w+rd x" << QList<int>{} << QStringList{};
}

void tst_ProviderSim::servicesOfTheTokensAccountOnly()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QList<int>, serviceIds);
    QFETCH(QStringList, statuses);

    const QJsonObject json = getWithToken("/services", signIn(email, password)).json();
    QCOMPARE(json.value("success"), QJsonValue(true));
    QList<int> ids;
    QStringList seenStatuses;
    for (const QJsonValue entry : json.value("services")["data"].toArray()) {
        // A missing or non-numeric id becomes -1, which is in no expected list.
        ids.append(entry["id"].toInt(-1));
        seenStatuses.append(entry["status"].toString());
        QVERIFY(!entry["products"]["title"].toString().isEmpty());
        QVERIFY(!entry["next_due_date"].toString().isEmpty());
    }
    // Compares the order as well as the content.
    QCOMPARE(ids, serviceIds);
    QCOMPARE(seenStatuses, statuses);
}

void tst_ProviderSim::serviceDetail()
{
    const QString token = signIn("two@demo.test", "demo-two");
    const Answer answer = getWithToken("/addon-modules/quelbinvpn?action=getservice&serviceid=61&userid=2", token);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json().value("success"), QJsonValue(true));
    const QJsonObject service = answer.json().value("service").toObject();
    QCOMPARE(service.value("id"), QJsonValue(61));
    QCOMPARE(service.value("username"), QJsonValue("two-61"));
    QCOMPARE(service.value("password"), QJsonValue("vpn-pass-61"));
    // The number counts connected VPN clients too, so 4 holds only while no client is logged in as
    // two-61 on the shared simulation.
    QCOMPARE(service.value("onlineusers"), QJsonValue(4));
    QCOMPARE(service.value("max_connections"), QJsonValue(5));
    QCOMPARE(service.value("next_due_date"), QJsonValue("2027-02-01"));
    QCOMPARE(service["products"]["title"], QJsonValue("VPN Premium"));

    const QJsonArray servers = service.value("server").toArray();
    QList<int> ids;
    QSet<QString> states;
    QFile ca(m_provider.simulation.caCertificatePath());
    QVERIFY(ca.open(QIODevice::ReadOnly));
    const QString caCertificate = QString::fromLatin1(ca.readAll());
    // The address starts with two slashes and leaves out the scheme, which the caller has to add.
    // The port is the one the running simulation got.
    const QRegularExpression flagAddress(QStringLiteral("^//127\\.0\\.0\\.1:%1/flags/[a-z]{2}\\.svg$")
                                             .arg(m_provider.simulation.flagAddress().port()));
    for (const QJsonValue server : servers) {
        ids.append(server["id"].toInt(-1));
        for (const char *key : {"server_name", "server_ip", "server_ipv4", "server_group_name", "status", "server_status"})
            QVERIFY2(!server[key].toString().isEmpty(), key);
        // The group id has to be a number; a number written as text would fail.
        QVERIFY(server["server_group_id"].isDouble());
        QVERIFY2(flagAddress.match(server["flag"].toString()).hasMatch(), qPrintable(server["flag"].toString()));
        QVERIFY(QHostAddress(server["server_ip"].toString()).isLoopback());
        const QString ovpn = server["ovpn"].toString();
        // The line breaks on both sides make sure that this is a complete line, with the server's
        // own address.
        QVERIFY2(ovpn.contains("\nremote " + server["server_ip"].toString() + " 1194\n"), qPrintable(ovpn));
        // The certificate is embedded character for character as it stands in the file, with its
        // final line break before the closing tag.
        QVERIFY2(ovpn.contains("<ca>\n" + caCertificate + "</ca>"), qPrintable(ovpn));
        // A set keeps each combination once, so the check below asks that these three occur among
        // the nine servers and no other.
        states.insert(server["status"].toString() + '/' + server["server_status"].toString());
    }
    QCOMPARE(ids, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    QCOMPARE(states, (QSet<QString>{"Online/Enabled", "Offline/Enabled", "Online/Disabled"}));
}

void tst_ProviderSim::serviceDetailRefused_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QString notFound = QStringLiteral("Service not found.");
    // The token belongs to account 2. The user id fits the token but the service is account 1's;
    // in the next row both ids are account 1's.
    QTest::newRow("other account's service") << "action=getservice&serviceid=57&userid=2" << 404 << notFound;
    QTest::newRow("other account's user id") << "action=getservice&serviceid=57&userid=1" << 404 << notFound;
    QTest::newRow("own service, other user id") << "action=getservice&serviceid=61&userid=1" << 404 << notFound;
    // A service that does not exist gets the same answer as one of another account, so the answer
    // does not reveal which ids are in use.
    QTest::newRow("unknown service") << "action=getservice&serviceid=999&userid=2" << 404 << notFound;
    // Must not be read as 6 or as 61, the latter being a service this account has.
    QTest::newRow("service id not a number") << "action=getservice&serviceid=6x1&userid=2" << 404 << notFound;
    QTest::newRow("no user id") << "action=getservice&serviceid=61" << 404 << notFound;
    // The ids are right, so it is the action that is refused, with 400 instead of 404.
    QTest::newRow("other action") << "action=listservices&serviceid=61&userid=2" << 400 << "Unknown action.";
}

void tst_ProviderSim::serviceDetailRefused()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QString, message);

    const Answer answer = getWithToken("/addon-modules/quelbinvpn?" + query, signIn("two@demo.test", "demo-two"));
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.json(), (QJsonObject{{"success", false}, {"message", message}}));
}

void tst_ProviderSim::flagsOverHttps_data()
{
    QTest::addColumn<bool>("trustSimulationCa");
    QTest::newRow("simulation's CA trusted") << true;
    QTest::newRow("no CA trusted") << false;
}

void tst_ProviderSim::flagsOverHttps()
{
    QFETCH(bool, trustSimulationCa);
    // A connection kept from an earlier row would skip the handshake under test.
    m_network.clearConnectionCache();

    const QString token = signIn("one@demo.test", "demo-one");
    const QJsonObject detail = getWithToken("/addon-modules/quelbinvpn?action=getservice&serviceid=57&userid=1", token).json();
    // The service detail gives the address without a scheme, so "https:" is put in front.
    const QUrl flag("https:" + detail["service"]["server"][0]["flag"].toString());

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // This replaces the list of trusted authorities. An empty list trusts none, not even those of
    // the system.
    tls.setCaCertificates(trustSimulationCa ? QSslCertificate::fromPath(m_provider.simulation.caCertificatePath()) : QList<QSslCertificate>());
    const Answer answer = send("GET", flag, {}, {}, tls);
    // Without the authority the handshake has to fail; otherwise the success in the other row
    // would say nothing about the certificate.
    if (!trustSimulationCa) {
        QCOMPARE(answer.error, QNetworkReply::SslHandshakeFailedError);
        return;
    }
    QCOMPARE(answer.error, QNetworkReply::NoError);
    QCOMPARE(answer.contentType, QByteArray("image/svg+xml"));
    QVERIFY(answer.body.startsWith("<svg xmlns=\"http://www.w3.org/2000/svg\""));

    QUrl unknown = flag;
    // A well-formed path for which there is no picture, asked with the same trusted settings, so
    // that 404 comes from the server and not from TLS.
    unknown.setPath("/flags/zz.svg");
    QCOMPARE(send("GET", unknown, {}, {}, tls).status, 404);
}

void tst_ProviderSim::certificateAuthorityKept()
{
    QTemporaryDir folder;
    QString error;
    const QList<QHostAddress> addresses{QHostAddress("127.0.0.1"), QHostAddress("127.0.0.11")};
    // The first call finds an empty folder and has to create the authority; the second call below
    // works on what this one left.
    const auto first = prepareTlsIdentity(folder.path(), "server", addresses, &error);
    QVERIFY2(first, qPrintable(error));
    QFile ca(first->caCertificatePath);
    QVERIFY(ca.open(QIODevice::ReadOnly));
    const QByteArray caBytes = ca.readAll();
    // Closed so that the same object can open the file anew and read what the second call left
    // there.
    ca.close();

    const auto second = prepareTlsIdentity(folder.path(), "server", addresses, &error);
    QVERIFY2(second, qPrintable(error));
    QVERIFY(ca.open(QIODevice::ReadOnly));
    // The same bytes mean that a program told to trust the authority once need not be told again
    // after a restart.
    QCOMPARE(ca.readAll(), caBytes);
    // Ties the certificate of the second run to the kept authority by comparing the name of its
    // issuer with the authority's own name.
    QCOMPARE(second->certificate.issuerInfo(QSslCertificate::CommonName),
             QSslCertificate(caBytes).subjectInfo(QSslCertificate::CommonName));
    const QStringList named = second->certificate.subjectAlternativeNames().values(QSsl::IpAddressEntry);
    // Sets are compared because the order of the entries does not matter. Both addresses have to
    // be named, or a client would refuse one of them.
    QCOMPARE(QSet<QString>(named.cbegin(), named.cend()), (QSet<QString>{"127.0.0.1", "127.0.0.11"}));

    QCOMPARE(QFile::permissions(folder.path()) & othersAccess, QFile::Permissions());
    // These hold the private keys, so nobody but the owner may have any access, even if the
    // folder's rights were changed later.
    for (const char *key : {"ca-key.pem", "server-key.pem"})
        QCOMPARE(QFile::permissions(folder.filePath(key)) & othersAccess, QFile::Permissions());
}

void tst_ProviderSim::vpnClientConnects()
{
    // Signs in and fetches the service again on each call, so the polling checks below see the
    // current number. -1 stands for a missing field.
    const auto onlineUsers = [this](const QString &email, const QString &password, int userId, int serviceId) {
        return serviceOf(email, password, userId, serviceId).value("onlineusers").toInt(-1);
    };
    // Frankfurt (server 1) serves "VPN Premium" and "VPN Basic" alike; the data
    // file counts 4 devices of "VPN Premium" elsewhere.
    const int premium = onlineUsers("two@demo.test", "demo-two", 2, 61);
    const int basic = onlineUsers("one@demo.test", "demo-one", 1, 57);
    QCOMPARE(premium, 4);
    // The process ids are kept to prove at the end that the same servers are still running, not
    // restarted ones.
    const QStringList servers = vpnServerProcesses(QCoreApplication::applicationPid());
    QCOMPARE(int(servers.size()), m_provider.simulation.vpnServerCount());

    VpnClient client(servedOvpn(1), "two-61", "vpn-pass-61");
    // OpenVPN prints this line once the tunnel is up.
    QTRY_VERIFY2_WITH_TIMEOUT(client.output().contains("Initialization Sequence Completed"), qPrintable(client.output()), 20000);
    // Goes from 4 to 5. The number is polled because it follows the connection with some delay.
    QTRY_COMPARE_WITH_TIMEOUT(onlineUsers("two@demo.test", "demo-two", 2, 61), premium + 1, 20000);
    // Both services use this server, but the client logged in as two-61, so the number for service
    // 57 must not move.
    QCOMPARE(onlineUsers("one@demo.test", "demo-one", 1, 57), basic);

    // How the client ends its tunnels: this client ends, the provider's servers stay.
    QCOMPARE(QProcess::execute("pkill", {"-x", "openvpn"}), 0);
    QVERIFY(client.process.waitForFinished(20000));
    // Back to 4 after the client is gone, again with some delay.
    QTRY_COMPARE_WITH_TIMEOUT(onlineUsers("two@demo.test", "demo-two", 2, 61), premium, 20000);
    // pkill matched the whole name "openvpn", and the servers run under another name, so their ids
    // are unchanged.
    QCOMPARE(vpnServerProcesses(QCoreApplication::applicationPid()), servers);
}

void tst_ProviderSim::vpnClientRefused_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");

    // The user name exists, and the password is that of another service of the same account.
    QTest::newRow("wrong password") << "two-61" << "vpn-pass-62";
    // Name and password are right, but the service does not include the server that the test
    // connects to.
    QTest::newRow("service without this server") << "two-62" << "vpn-pass-62";
    QTest::newRow("suspended service") << "two-63" << "vpn-pass-63";
    QTest::newRow("unknown user name") << "two-64" << "vpn-pass-61";
}

void tst_ProviderSim::vpnClientRefused()
{
    QFETCH(QString, username);
    QFETCH(QString, password);

    // The configuration is that of server 1 in each row, so only the login differs from the one
    // that connects.
    VpnClient client(servedOvpn(1), username, password);
    // OpenVPN ends by itself when its login is refused, so no signal is needed here.
    QVERIFY(client.process.waitForFinished(20000));
    QVERIFY2(client.output().contains("AUTH_FAILED"), qPrintable(client.output()));
    QVERIFY(!client.output().contains("Initialization Sequence Completed"));
}

void tst_ProviderSim::loginCheck_data()
{
    QTest::addColumn<bool>("loginsWritten");
    QTest::addColumn<QByteArray>("credentials");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("first login") << true << QByteArray("one-57\nvpn-pass-57\n") << 0;
    // The check has to take the line as it is, with no decoding and no special meaning for quotes.
    QTest::newRow("password with & = + \" and a space") << true << QByteArray("two-61\np&ss=w+rd \"x\"\n") << 0;
    // The password may end with the file instead of a line break.
    QTest::newRow("no final line break") << true << QByteArray("one-57\nvpn-pass-57") << 0;
    QTest::newRow("wrong password") << true << QByteArray("one-57\nvpn-pass-61\n") << 1;
    // Both lines occur in the logins file but not together, so name and password have to be looked
    // up as a pair.
    QTest::newRow("password of the other login") << true << QByteArray("one-57\np&ss=w+rd \"x\"\n") << 1;
    QTest::newRow("password in other letter case") << true << QByteArray("one-57\nVPN-pass-57\n") << 1;
    QTest::newRow("no password line") << true << QByteArray("one-57\n") << 1;
    QTest::newRow("empty") << true << QByteArray() << 1;
    // A missing logins file refuses the login instead of letting anyone in.
    QTest::newRow("no logins file") << false << QByteArray("one-57\nvpn-pass-57\n") << 1;
}

void tst_ProviderSim::loginCheck()
{
    QFETCH(bool, loginsWritten);
    QFETCH(QByteArray, credentials);
    QFETCH(int, exitCode);

    QTemporaryDir folder;
    const QString loginsPath = folder.filePath("logins");
    if (loginsWritten) {
        QString error;
        QVERIFY2(writeVpnLogins(loginsPath, {{"one-57", "vpn-pass-57"}, {"two-61", "p&ss=w+rd \"x\""}}, &error), qPrintable(error));
        // The file holds VPN passwords, so group and others get no access to it.
        QCOMPARE(QFile::permissions(loginsPath) & othersAccess, QFile::Permissions());
    }
    QFile credentialsFile(folder.filePath("credentials"));
    QVERIFY(credentialsFile.open(QIODevice::WriteOnly));
    credentialsFile.write(credentials);
    // Closing writes the buffered text to disk before the other process reads it.
    credentialsFile.close();

    QProcess program;
    program.start(PROVIDER_SIM_PROGRAM, {"--check-vpn-login", loginsPath, credentialsFile.fileName()});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // 0 accepts the login and 1 refuses it; the exit code is the only answer the program gives.
    QCOMPARE(program.exitCode(), exitCode);
    // Nothing may be printed, neither the reason nor any part of the credentials.
    QCOMPARE(program.readAllStandardOutput() + program.readAllStandardError(), QByteArray());
}

namespace {

// Lines of the program's standard output, read until `count` have come, it
// ends, or ten seconds pass; the caller checks how many came.
QStringList readLines(QProcess &program, int count)
{
    QStringList lines;
    [[maybe_unused]] const bool complete = QTest::qWaitFor([&] {
        // canReadLine() is true only for a complete line, so a line that has arrived in part waits
        // for the next round. The loop takes whatever is there, so more than `count` lines can
        // come back.
        while (program.canReadLine())
            lines.append(QString::fromUtf8(program.readLine()).trimmed());
        // Checked after reading, so the last lines of a program that has already ended are still
        // collected.
        return lines.size() >= count || program.state() == QProcess::NotRunning;
    }, 30000);
    return lines;
}

} // namespace

void tst_ProviderSim::programServesUntilTerminated()
{
    QTemporaryDir tlsFolder;
    QProcess program;
    // Another port than the simulation of this test, whose servers use the same addresses.
    program.start(PROVIDER_SIM_PROGRAM, {"--port", "0", "--flag-port", "0", "--vpn-port", "1195", "--tls-dir", tlsFolder.path()});
    const QStringList lines = readLines(program, 8);
    // Has to come first: the lines are accessed by index below, and too few of them would crash
    // the test.
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines[0], "data: built-in demo data");
    // Port 0 was asked for, so the real port is known only from this line; it is captured for the
    // comparisons that follow.
    const QRegularExpressionMatch api = QRegularExpression("^api: http://127\\.0\\.0\\.1:(\\d+)/api$").match(lines[1]);
    QVERIFY2(api.hasMatch(), qPrintable(lines[1]));
    // Google's and Apple's pages share the API's port.
    QCOMPARE(lines[2], "google: http://127.0.0.1:" + api.captured(1) + "/google");
    QCOMPARE(lines[3], "apple: http://127.0.0.1:" + api.captured(1) + "/apple");
    QVERIFY2(QRegularExpression("^flags: https://127\\.0\\.0\\.1:\\d+/flags/$").match(lines[4]).hasMatch(), qPrintable(lines[4]));
    QCOMPARE(lines[5], "ca certificate: " + tlsFolder.filePath("ca.pem"));
    QString error;
    const std::optional<ProviderData> demo = ProviderData::fromFile(ProviderData::demoDataPath(), &error);
    QVERIFY2(demo, qPrintable(error));
    // The expected number comes from the same data the program loads, so a change to the demo data
    // needs no change here.
    const qsizetype serving = std::count_if(demo->servers().cbegin(), demo->servers().cend(), std::mem_fn(&Server::takesClients));
    QCOMPARE(lines[6], "tunnel page: http://10.200.0.1/");
    QCOMPARE(lines[7], QString("vpn servers: %1").arg(serving));
    // Only the children of this program count, as the shared simulation has servers running at the
    // same time.
    const QStringList servers = vpnServerProcesses(program.processId());
    QCOMPARE(servers.size(), serving);

    const QUrl apiAddress(lines[1].section(' ', 1));
    const QJsonObject settings = send("GET", QUrl(apiAddress.toString() + "/getsocialloginurl")).json();
    const QString secret = settings.value("googlesecret").toString();
    // Every text contains the empty one, so with an empty secret the search of the output at the
    // end would fail for the wrong reason.
    QVERIFY(!secret.isEmpty());
    const QByteArray login = form({{"email", "one@demo.test"}, {"password", "demo-one"}});
    const QJsonObject signedIn = send("POST", QUrl(apiAddress.toString() + "/login"), login,
                                      {{"Content-Type", "application/x-www-form-urlencoded"}}).json();
    const QString token = signedIn.value("access_token").toString();
    QVERIFY(!token.isEmpty());
    // This request also produces the log line that is looked for after the program has ended.
    QVERIFY(send("GET", QUrl(apiAddress.toString() + "/services"), {}, {{"Authorization", "Bearer " + token.toLatin1()}})
                .json().value("success").toBool());

    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    // A normal exit shows that the program handled the signal and shut down itself; being killed
    // by it would count as a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // Asks for the servers of any parent. One that outlived the program would have a new parent,
    // and a search by the old one would miss it.
    const QStringList left = vpnServerProcesses();
    for (const QString &server : servers)
        QVERIFY2(!left.contains(server), qPrintable(server));
    // Holds what came after the eight lines read above, from both channels.
    const QString output = QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
    QVERIFY(output.contains("GET /api/services 200"));
    // The request is logged with path and status, but the Google secret, the access token and the
    // password must not show up.
    QVERIFY(!output.contains(secret));
    QVERIFY(!output.contains(token));
    QVERIFY(!output.contains("demo-one"));
}

void tst_ProviderSim::programWithoutVpnServers()
{
    QTemporaryDir tlsFolder;
    QProcess program;
    program.start(PROVIDER_SIM_PROGRAM, {"--port", "0", "--flag-port", "0", "--no-vpn-servers", "--tls-dir", tlsFolder.path()});
    const QStringList lines = readLines(program, 8);
    // Still eight lines, so that a reader can rely on their positions; the last two say that there
    // is nothing to connect to.
    QCOMPARE(lines.mid(6), (QStringList{"tunnel page: none", "vpn servers: 0"}));
    QCOMPARE(vpnServerProcesses(program.processId()), QStringList());
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
}

void tst_ProviderSim::programRefuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("data"); // a data file to pass, if any
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QByteArray none;
    // Exit code 1 means that the command line was understood but the start was refused or failed.
    // 2, as in the rows below, means that the command line itself is unusable.
    QTest::newRow("all addresses") << QStringList{"--host", "0.0.0.0"} << none << 1 << "only loopback addresses are allowed";
    QTest::newRow("another machine") << QStringList{"--host", "192.0.2.1"} << none << 1 << "only loopback addresses are allowed";
    // A name is refused before the question of loopback comes up, although this one usually stands
    // for the local machine.
    QTest::newRow("host name") << QStringList{"--host", "localhost"} << none << 2 << "--host needs an IP address";
    QTest::newRow("port out of range") << QStringList{"--port", "65536"} << none << 2 << "numbers from 0 to 65535";
    // --port takes 0 to mean a free port; the VPN port has no such meaning and starts at 1.
    QTest::newRow("VPN port 0") << QStringList{"--vpn-port", "0"} << none << 2 << "--vpn-port needs a number from 1 to 65535";
    QTest::newRow("missing data file") << QStringList{"--data", "/nonexistent/data.json"} << none << 1 << "/nonexistent/data.json";
    QTest::newRow("stray argument") << QStringList{"extra"} << none << 2 << "unexpected argument extra";
    QTest::newRow("login check without credentials") << QStringList{"--check-vpn-login", "/nonexistent/logins"} << none
                                                     << 2 << "--check-vpn-login needs the credentials file";
    // The first server starts, the second finds its address and port taken by
    // the simulation of this test: the start fails and ends the first again.
    QTest::newRow("VPN address taken") << QStringList{"--vpn-port", "1194"} << changed("servers", 1, "server_ip", "127.0.0.11")
                                       << 1 << "the OpenVPN server of S (127.0.0.11 port 1194) did not start";
}

void tst_ProviderSim::programRefuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, data);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QTemporaryDir folder;
    if (!data.isEmpty()) {
        // The object ends with this block, which closes the file and writes out its content before
        // the program starts.
        QFile dataFile(folder.filePath("data.json"));
        QVERIFY(dataFile.open(QIODevice::WriteOnly));
        dataFile.write(data);
        arguments << "--data" << dataFile.fileName();
    }
    QProcess program;
    // The row's own options come last, so that they win over these.
    program.start(PROVIDER_SIM_PROGRAM,
                  QStringList{"--port", "0", "--flag-port", "0", "--vpn-port", "1195", "--tls-dir", folder.filePath("tls")} + arguments);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), exitCode);
    const QString error = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(error.contains(message), qPrintable(error));
    // None of the usual address lines may appear: a reader waiting for them must not take a failed
    // start for a running simulation.
    QVERIFY(program.readAllStandardOutput().isEmpty());
    // No server of the failed start outlives it.
    QCOMPARE(vpnServerProcesses(), vpnServerProcesses(QCoreApplication::applicationPid()));
}

// Runs with a core application only, so the tests need no display.
QTEST_GUILESS_MAIN(tst_ProviderSim)
#include "tst_providersim.moc"
