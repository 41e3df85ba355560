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

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// HTML form encoding as a browser or the client does it: a space as "+",
// everything outside the unreserved set as %XX of its UTF-8 bytes.
QByteArray form(const QList<std::pair<QString, QString>> &fields)
{
    QByteArrayList pairs;
    for (const auto &[key, value] : fields)
        pairs.append(key.toUtf8().toPercentEncoding() + '=' + value.toUtf8().toPercentEncoding().replace("%20", "+"));
    return pairs.join('&');
}

struct Answer
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray contentType;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

enum class Credential { None, Unknown, OtherScheme };

const QFile::Permissions othersAccess =
    QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// The process ids of the simulation's OpenVPN servers: those `parent` started,
// or all of them.
QStringList vpnServerProcesses(qint64 parent = 0)
{
    QStringList arguments{"-x", vpnServerProcessName};
    if (parent != 0)
        arguments << "-P" << QString::number(parent);
    QProcess pgrep;
    pgrep.start("pgrep", arguments);
    [&] { QVERIFY(pgrep.waitForFinished(10000)); }();
    return QString::fromLatin1(pgrep.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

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
    void googleSignInMakesAnAccountOnce();
    void socialSettings();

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
    Answer getWithToken(const QString &endpointAndQuery, const QString &token);
    QString signIn(const QString &email, const QString &password);
    QJsonObject serviceOf(const QString &email, const QString &password, int userId, int serviceId);
    QString servedOvpn(int serverId);
    QUrl api(const QString &endpointAndQuery) const;

    LoopbackProvider m_provider;
    QNetworkAccessManager m_network;
};

void tst_ProviderSim::initTestCase()
{
    QVERIFY(m_provider.tlsFolder.isValid());
    m_network.setProxy(QNetworkProxy::NoProxy);
    QString error;
    QVERIFY2(m_provider.start(&error), qPrintable(error));
}

void tst_ProviderSim::formBodyDecoding_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("plus is a space, %2B a plus") << QByteArray("a=x+y%2Bz") << "a" << "x y+z";
    QTest::newRow("escaped & and =") << QByteArray("a=p%26ss%3Dw&b=2") << "a" << "p&ss=w";
    QTest::newRow("UTF-8 bytes") << QByteArray("a=%C3%BC%E2%82%AC") << QStringLiteral("a") << QStringLiteral("ü€");
    QTest::newRow("escaped key") << QByteArray("id%5Ftoken=c") << "id_token" << "c";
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
    QVERIFY(fields.contains(key));
    QCOMPARE(fields.value(key), value);
}

namespace {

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
        {"accounts", QJsonArray{QJsonObject{{"id", 1}, {"email", "a@x.test"}, {"password", "p"}},
                                QJsonObject{{"id", 2}, {"email", "b@x.test"}, {"password", "q"}}}},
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
    entries.replace(index, entry);
    data.insert(list, entries);
    return QJsonDocument(data).toJson();
}

} // namespace

void tst_ProviderSim::dataFileFaults_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("fault");

    QTest::newRow("valid") << QJsonDocument(validData()).toJson() << QString();
    QTest::newRow("not JSON") << QByteArray("{\"accounts\": [") << "not valid JSON";
    QTest::newRow("top level a list") << QByteArray("[]") << "the top level must be an object";
    QTest::newRow("id not a number") << changed("accounts", 0, "id", "1") << "accounts[0].id: must be a whole number";
    QTest::newRow("e-mail twice, other case") << changed("accounts", 1, "email", "A@X.test") << "accounts[1].email: A@X.test is used twice";
    QTest::newRow("server not on loopback") << changed("servers", 0, "server_ip", "10.0.0.1") << "servers[0].server_ip: must be a loopback address";
    QTest::newRow("server_ipv4 not IPv4") << changed("servers", 0, "server_ipv4", "::1") << "servers[0].server_ipv4: must be an IPv4 loopback address";
    QTest::newRow("unknown flag") << changed("servers", 0, "flag", "zz") << "servers[0].flag: no flag picture named \"zz\"";
    QTest::newRow("one group, two names") << changed("servers", 1, "server_group_id", 1) << "servers[1].server_group_name: differs";
    QTest::newRow("missing field") << changed("servers", 1, "status", QJsonValue::Undefined) << "servers[1].status: must be a text";
    QTest::newRow("unknown account") << changed("services", 0, "account_id", 9) << "services[0].account_id: no account with id 9";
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
    QTest::newRow("neither: the simulation's own") << QJsonDocument(withoutTemplate).toJson() << "made for 127.0.0.2";
}

void tst_ProviderSim::ovpnOverrides()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, ovpn);
    QString error;
    std::optional<ProviderData> data = ProviderData::fromJson(json, &error);
    QVERIFY2(data, qPrintable(error));
    data->completeOvpn([](const Server &server) { return "made for " + server.ip; });
    QCOMPARE(data->server(1)->ovpn, ovpn);
}

void tst_ProviderSim::statusFileClients_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<std::optional<QStringList>>("usernames");

    const QByteArray head =
        "TITLE,OpenVPN 2.6.14 x86_64-pc-linux-gnu\n"
        "TIME,2026-12-16 02:59:48,1797389988\n"
        "HEADER,CLIENT_LIST,Common Name,Real Address,Virtual Address,Virtual IPv6 Address,Bytes Received,Bytes Sent,"
        "Connected Since,Connected Since (time_t),Username,Client ID,Peer ID,Data Channel Cipher\n";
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
    std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(request, verb, body));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    [&] { QVERIFY(finished.wait(10000)); }();
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->error(),
            reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll()};
}

QUrl tst_ProviderSim::api(const QString &endpointAndQuery) const
{
    return QUrl(m_provider.simulation.apiAddress().toString() + endpointAndQuery);
}

Answer tst_ProviderSim::post(const QString &endpoint, const QByteArray &formBody)
{
    return send("POST", api(endpoint), formBody,
                {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}});
}

Answer tst_ProviderSim::getWithToken(const QString &endpointAndQuery, const QString &token)
{
    return send("GET", api(endpointAndQuery), {}, {{"Authorization", "Bearer " + token.toLatin1()}});
}

QString tst_ProviderSim::signIn(const QString &email, const QString &password)
{
    return post("/login", form({{"email", email}, {"password", password}})).json().value("access_token").toString();
}

QJsonObject tst_ProviderSim::serviceOf(const QString &email, const QString &password, int userId, int serviceId)
{
    const QString query = QStringLiteral("/addon-modules/quelbinvpn?action=getservice&serviceid=%1&userid=%2").arg(serviceId).arg(userId);
    return getWithToken(query, signIn(email, password)).json().value("service").toObject();
}

// The configuration served for one of the servers of "VPN Premium", which lists every group.
QString tst_ProviderSim::servedOvpn(int serverId)
{
    const QJsonArray servers = serviceOf("two@demo.test", "demo-two", 2, 61).value("server").toArray();
    const auto server = std::find_if(servers.begin(), servers.end(),
                                     [serverId](const QJsonValue &record) { return record["id"].toInt() == serverId; });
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
    QTest::newRow("password with & = + and a space")
        << form({{"email", "three@demo.test"}, {"password", "p&ss=w+rd x"}}) << 200 << 3 << "three@demo.test";
    QTest::newRow("e-mail in other letter case")
        << form({{"email", "Two@Demo.TEST"}, {"password", "demo-two"}}) << 200 << 2 << "two@demo.test";
    QTest::newRow("wrong password") << form({{"email", "one@demo.test"}, {"password", "demo-two"}}) << 401 << 0 << mismatch;
    QTest::newRow("password cut at its &") << form({{"email", "three@demo.test"}, {"password", "p"}}) << 401 << 0 << mismatch;
    QTest::newRow("unknown e-mail") << form({{"email", "nobody@demo.test"}, {"password", "demo-one"}}) << 401 << 0 << mismatch;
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
    QCOMPARE(json.value("success"), QJsonValue(userId != 0));
    if (userId == 0) {
        QCOMPARE(json.value("message").toString(), answer);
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

    QTest::newRow("Google, known e-mail")
        << "/mobilelogin"
        << form({{"email", "two@demo.test"}, {"given_name", "Two"}, {"family_name", "Demo"},
                 {"avatar", "https://127.0.0.1/a.png"}, {"oauth_uid", "1234"}, {"oauth_provider", "google"}})
        << 2 << QString();
    QTest::newRow("Google without e-mail")
        << "/mobilelogin" << form({{"oauth_provider", "google"}}) << 0 << "The email field is required.";
    QTest::newRow("Google form naming another provider")
        << "/mobilelogin" << form({{"email", "two@demo.test"}, {"oauth_provider", "apple"}}) << 0
        << "The selected oauth provider is invalid.";
    QTest::newRow("Apple demo code")
        << "/loginwithapple" << form({{"id_token", "demo-apple-code"}, {"oauth_provider", "apple"}}) << 1 << QString();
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
    QVERIFY(getWithToken("/services", token).json().value("success").toBool());
}

void tst_ProviderSim::googleSignInMakesAnAccountOnce()
{
    const QByteArray body = form({{"email", "newcomer@demo.test"}, {"oauth_provider", "google"}});
    const QJsonObject first = post("/mobilelogin", body).json();
    const QJsonObject second = post("/mobilelogin", body).json();
    QVERIFY(first.value("success").toBool());
    const int id = first.value("user")["id"].toInt();
    QVERIFY(id > 3);
    QCOMPARE(second.value("user")["id"].toInt(), id);
    QCOMPARE(first.value("user")["email"].toString(), "newcomer@demo.test");

    const QJsonObject services = getWithToken("/services", first.value("access_token").toString()).json();
    QCOMPARE(services.value("services")["data"], QJsonValue(QJsonArray()));
    // The new account has no password to sign in with.
    QCOMPARE(post("/login", form({{"email", "newcomer@demo.test"}, {"password", ""}})).status, 422);
}

void tst_ProviderSim::socialSettings()
{
    const Answer answer = send("GET", api("/getsocialloginurl"), {},
                               {{"Content-Type", "application/json"}, {"Accept", "application/json"}});
    const QJsonObject json = answer.json();
    QCOMPARE(answer.status, 200);
    QCOMPARE(json.value("success"), QJsonValue(true));
    for (const char *key : {"googleclientid", "googlesecret", "appleclientid", "appleredirect"})
        QVERIFY2(!json.value(key).toString().isEmpty(), key);
}

void tst_ProviderSim::tokenRequired_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<Credential>("credential");

    const QString detail = QStringLiteral("/addon-modules/quelbinvpn?action=getservice&serviceid=57&userid=1");
    for (const QString &endpoint : {QStringLiteral("/services"), detail}) {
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
    if (credential == Credential::OtherScheme)
        headers.append({"Authorization", "Basic " + signIn("one@demo.test", "demo-one").toLatin1()});

    const Answer answer = send("GET", api(endpoint), {}, headers);
    QCOMPARE(answer.status, 401);
    QCOMPARE(answer.json(), (QJsonObject{{"success", false}, {"message", "Unauthenticated."}}));
}

void tst_ProviderSim::servicesOfTheTokensAccountOnly_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QList<int>>("serviceIds");
    QTest::addColumn<QStringList>("statuses");

    QTest::newRow("one service") << "one@demo.test" << "demo-one" << QList<int>{57} << QStringList{"active"};
    QTest::newRow("two active, one suspended")
        << "two@demo.test" << "demo-two" << QList<int>{61, 62, 63} << QStringList{"active", "active", "suspended"};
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
        ids.append(entry["id"].toInt(-1));
        seenStatuses.append(entry["status"].toString());
        QVERIFY(!entry["products"]["title"].toString().isEmpty());
        QVERIFY(!entry["next_due_date"].toString().isEmpty());
    }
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
    const QRegularExpression flagAddress(QStringLiteral("^//127\\.0\\.0\\.1:%1/flags/[a-z]{2}\\.svg$")
                                             .arg(m_provider.simulation.flagAddress().port()));
    for (const QJsonValue server : servers) {
        ids.append(server["id"].toInt(-1));
        for (const char *key : {"server_name", "server_ip", "server_ipv4", "server_group_name", "status", "server_status"})
            QVERIFY2(!server[key].toString().isEmpty(), key);
        QVERIFY(server["server_group_id"].isDouble());
        QVERIFY2(flagAddress.match(server["flag"].toString()).hasMatch(), qPrintable(server["flag"].toString()));
        QVERIFY(QHostAddress(server["server_ip"].toString()).isLoopback());
        const QString ovpn = server["ovpn"].toString();
        QVERIFY2(ovpn.contains("\nremote " + server["server_ip"].toString() + " 1194\n"), qPrintable(ovpn));
        QVERIFY2(ovpn.contains("<ca>\n" + caCertificate + "</ca>"), qPrintable(ovpn));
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
    QTest::newRow("other account's service") << "action=getservice&serviceid=57&userid=2" << 404 << notFound;
    QTest::newRow("other account's user id") << "action=getservice&serviceid=57&userid=1" << 404 << notFound;
    QTest::newRow("own service, other user id") << "action=getservice&serviceid=61&userid=1" << 404 << notFound;
    QTest::newRow("unknown service") << "action=getservice&serviceid=999&userid=2" << 404 << notFound;
    QTest::newRow("service id not a number") << "action=getservice&serviceid=6x1&userid=2" << 404 << notFound;
    QTest::newRow("no user id") << "action=getservice&serviceid=61" << 404 << notFound;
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
    const QUrl flag("https:" + detail["service"]["server"][0]["flag"].toString());

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(trustSimulationCa ? QSslCertificate::fromPath(m_provider.simulation.caCertificatePath()) : QList<QSslCertificate>());
    const Answer answer = send("GET", flag, {}, {}, tls);
    if (!trustSimulationCa) {
        QCOMPARE(answer.error, QNetworkReply::SslHandshakeFailedError);
        return;
    }
    QCOMPARE(answer.error, QNetworkReply::NoError);
    QCOMPARE(answer.contentType, QByteArray("image/svg+xml"));
    QVERIFY(answer.body.startsWith("<svg xmlns=\"http://www.w3.org/2000/svg\""));

    QUrl unknown = flag;
    unknown.setPath("/flags/zz.svg");
    QCOMPARE(send("GET", unknown, {}, {}, tls).status, 404);
}

void tst_ProviderSim::certificateAuthorityKept()
{
    QTemporaryDir folder;
    QString error;
    const QList<QHostAddress> addresses{QHostAddress("127.0.0.1"), QHostAddress("127.0.0.11")};
    const auto first = prepareTlsIdentity(folder.path(), "server", addresses, &error);
    QVERIFY2(first, qPrintable(error));
    QFile ca(first->caCertificatePath);
    QVERIFY(ca.open(QIODevice::ReadOnly));
    const QByteArray caBytes = ca.readAll();
    ca.close();

    const auto second = prepareTlsIdentity(folder.path(), "server", addresses, &error);
    QVERIFY2(second, qPrintable(error));
    QVERIFY(ca.open(QIODevice::ReadOnly));
    QCOMPARE(ca.readAll(), caBytes);
    QCOMPARE(second->certificate.issuerInfo(QSslCertificate::CommonName),
             QSslCertificate(caBytes).subjectInfo(QSslCertificate::CommonName));
    const QStringList named = second->certificate.subjectAlternativeNames().values(QSsl::IpAddressEntry);
    QCOMPARE(QSet<QString>(named.cbegin(), named.cend()), (QSet<QString>{"127.0.0.1", "127.0.0.11"}));

    QCOMPARE(QFile::permissions(folder.path()) & othersAccess, QFile::Permissions());
    for (const char *key : {"ca-key.pem", "server-key.pem"})
        QCOMPARE(QFile::permissions(folder.filePath(key)) & othersAccess, QFile::Permissions());
}

void tst_ProviderSim::vpnClientConnects()
{
    const auto onlineUsers = [this](const QString &email, const QString &password, int userId, int serviceId) {
        return serviceOf(email, password, userId, serviceId).value("onlineusers").toInt(-1);
    };
    // Frankfurt (server 1) serves "VPN Premium" and "VPN Basic" alike; the data
    // file counts 4 devices of "VPN Premium" elsewhere.
    const int premium = onlineUsers("two@demo.test", "demo-two", 2, 61);
    const int basic = onlineUsers("one@demo.test", "demo-one", 1, 57);
    QCOMPARE(premium, 4);
    const QStringList servers = vpnServerProcesses(QCoreApplication::applicationPid());
    QCOMPARE(int(servers.size()), m_provider.simulation.vpnServerCount());

    VpnClient client(servedOvpn(1), "two-61", "vpn-pass-61");
    QTRY_VERIFY2_WITH_TIMEOUT(client.output().contains("Initialization Sequence Completed"), qPrintable(client.output()), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(onlineUsers("two@demo.test", "demo-two", 2, 61), premium + 1, 20000);
    QCOMPARE(onlineUsers("one@demo.test", "demo-one", 1, 57), basic);

    // How the client ends its tunnels: this client ends, the provider's servers stay.
    QCOMPARE(QProcess::execute("pkill", {"-x", "openvpn"}), 0);
    QVERIFY(client.process.waitForFinished(20000));
    QTRY_COMPARE_WITH_TIMEOUT(onlineUsers("two@demo.test", "demo-two", 2, 61), premium, 20000);
    QCOMPARE(vpnServerProcesses(QCoreApplication::applicationPid()), servers);
}

void tst_ProviderSim::vpnClientRefused_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");

    QTest::newRow("wrong password") << "two-61" << "vpn-pass-62";
    QTest::newRow("service without this server") << "two-62" << "vpn-pass-62";
    QTest::newRow("suspended service") << "two-63" << "vpn-pass-63";
    QTest::newRow("unknown user name") << "two-64" << "vpn-pass-61";
}

void tst_ProviderSim::vpnClientRefused()
{
    QFETCH(QString, username);
    QFETCH(QString, password);

    VpnClient client(servedOvpn(1), username, password);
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
    QTest::newRow("password with & = + \" and a space") << true << QByteArray("two-61\np&ss=w+rd \"x\"\n") << 0;
    QTest::newRow("no final line break") << true << QByteArray("one-57\nvpn-pass-57") << 0;
    QTest::newRow("wrong password") << true << QByteArray("one-57\nvpn-pass-61\n") << 1;
    QTest::newRow("password of the other login") << true << QByteArray("one-57\np&ss=w+rd \"x\"\n") << 1;
    QTest::newRow("password in other letter case") << true << QByteArray("one-57\nVPN-pass-57\n") << 1;
    QTest::newRow("no password line") << true << QByteArray("one-57\n") << 1;
    QTest::newRow("empty") << true << QByteArray() << 1;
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
        QCOMPARE(QFile::permissions(loginsPath) & othersAccess, QFile::Permissions());
    }
    QFile credentialsFile(folder.filePath("credentials"));
    QVERIFY(credentialsFile.open(QIODevice::WriteOnly));
    credentialsFile.write(credentials);
    credentialsFile.close();

    QProcess program;
    program.start(PROVIDER_SIM_PROGRAM, {"--check-vpn-login", loginsPath, credentialsFile.fileName()});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    QCOMPARE(program.readAllStandardOutput() + program.readAllStandardError(), QByteArray());
}

namespace {

// Lines of the program's standard output, read until `count` have come, it
// ends, or ten seconds pass; the caller checks how many came.
QStringList readLines(QProcess &program, int count)
{
    QStringList lines;
    [[maybe_unused]] const bool complete = QTest::qWaitFor([&] {
        while (program.canReadLine())
            lines.append(QString::fromUtf8(program.readLine()).trimmed());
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
    const QStringList lines = readLines(program, 6);
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines[0], "data: built-in demo data");
    QVERIFY2(QRegularExpression("^api: http://127\\.0\\.0\\.1:\\d+/api$").match(lines[1]).hasMatch(), qPrintable(lines[1]));
    QVERIFY2(QRegularExpression("^flags: https://127\\.0\\.0\\.1:\\d+/flags/$").match(lines[2]).hasMatch(), qPrintable(lines[2]));
    QCOMPARE(lines[3], "ca certificate: " + tlsFolder.filePath("ca.pem"));
    QString error;
    const std::optional<ProviderData> demo = ProviderData::fromFile(ProviderData::demoDataPath(), &error);
    QVERIFY2(demo, qPrintable(error));
    const qsizetype serving = std::count_if(demo->servers().cbegin(), demo->servers().cend(), std::mem_fn(&Server::takesClients));
    QCOMPARE(lines[4], "tunnel page: http://10.200.0.1/");
    QCOMPARE(lines[5], QString("vpn servers: %1").arg(serving));
    const QStringList servers = vpnServerProcesses(program.processId());
    QCOMPARE(servers.size(), serving);

    const QUrl apiAddress(lines[1].section(' ', 1));
    const QJsonObject settings = send("GET", QUrl(apiAddress.toString() + "/getsocialloginurl")).json();
    const QString secret = settings.value("googlesecret").toString();
    QVERIFY(!secret.isEmpty());
    const QByteArray login = form({{"email", "one@demo.test"}, {"password", "demo-one"}});
    const QJsonObject signedIn = send("POST", QUrl(apiAddress.toString() + "/login"), login,
                                      {{"Content-Type", "application/x-www-form-urlencoded"}}).json();
    const QString token = signedIn.value("access_token").toString();
    QVERIFY(!token.isEmpty());
    QVERIFY(send("GET", QUrl(apiAddress.toString() + "/services"), {}, {{"Authorization", "Bearer " + token.toLatin1()}})
                .json().value("success").toBool());

    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QStringList left = vpnServerProcesses();
    for (const QString &server : servers)
        QVERIFY2(!left.contains(server), qPrintable(server));
    const QString output = QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
    QVERIFY(output.contains("GET /api/services 200"));
    QVERIFY(!output.contains(secret));
    QVERIFY(!output.contains(token));
    QVERIFY(!output.contains("demo-one"));
}

void tst_ProviderSim::programWithoutVpnServers()
{
    QTemporaryDir tlsFolder;
    QProcess program;
    program.start(PROVIDER_SIM_PROGRAM, {"--port", "0", "--flag-port", "0", "--no-vpn-servers", "--tls-dir", tlsFolder.path()});
    const QStringList lines = readLines(program, 6);
    QCOMPARE(lines.mid(4), (QStringList{"tunnel page: none", "vpn servers: 0"}));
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
    QTest::newRow("all addresses") << QStringList{"--host", "0.0.0.0"} << none << 1 << "only loopback addresses are allowed";
    QTest::newRow("another machine") << QStringList{"--host", "192.0.2.1"} << none << 1 << "only loopback addresses are allowed";
    QTest::newRow("host name") << QStringList{"--host", "localhost"} << none << 2 << "--host needs an IP address";
    QTest::newRow("port out of range") << QStringList{"--port", "65536"} << none << 2 << "numbers from 0 to 65535";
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
    QVERIFY(program.readAllStandardOutput().isEmpty());
    // No server of the failed start outlives it.
    QCOMPARE(vpnServerProcesses(), vpnServerProcesses(QCoreApplication::applicationPid()));
}

QTEST_GUILESS_MAIN(tst_ProviderSim)
#include "tst_providersim.moc"
