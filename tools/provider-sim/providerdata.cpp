/*
 * Turns the data file's JSON into the records the simulation serves, and answers lookups on them.
 * Loading is all or nothing: one reader object passes through the social values, accounts, servers
 * and services in that order, remembers the first fault, and any fault discards the whole result.
 * The order matters because services refer to accounts and servers by id, so those ids must be
 * collected first. After loading, two steps may still change the records: filling in missing VPN
 * configurations and putting the API's address into the Apple redirect. The lookups hand out
 * copies, so a caller can't change the stored records through them.
 */
#include "providerdata.h"

#include "flagpictures.h"

#include <QFile>
#include <QHostAddress>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Reads the fields of the data file and keeps the first fault it meets,
// named by where it sits ("servers[2].flag: ...").
class FieldReader
{
public:
    // A stored fault holds at least the ": " that fail() puts in, so an empty text means that
    // nothing has gone wrong yet.
    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }

    // Later faults are dropped, so callers may go on checking after a failure without hiding its
    // cause. The order of the checks therefore decides which fault is reported.
    void fail(const QString &where, const QString &what)
    {
        if (m_error.isEmpty())
            m_error = where + QStringLiteral(": ") + what;
    }

    // With `required` false, a missing key and an empty text both come back as an empty string,
    // and callers can't tell them apart. Only a missing key is excused: an explicit null is not
    // undefined, so it is a fault even for an optional field.
    QString text(const QJsonObject &object, const QString &where, const QString &key, bool required = true)
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() && !required)
            return {};
        if (!value.isString()) {
            fail(fieldName(where, key), QStringLiteral("must be a text"));
            return {};
        }
        return value.toString();
    }

    // Accepts whole numbers from `minimum` up to the largest int and returns 0 after a fault. With
    // a minimum of 1, 3 and 3.0 pass, while 2.5 fails because its floor is 2, and 0 fails the
    // lower bound.
    int integer(const QJsonObject &object, const QString &where, const QString &key, int minimum)
    {
        const QJsonValue value = object.value(key);
        // JSON numbers are doubles, so the range is checked on the double; converting one that
        // doesn't fit an int would be undefined behaviour. A value of another type becomes NaN
        // here and is turned down by isDouble() below.
        const double number = value.toDouble(std::nan(""));
        if (!value.isDouble() || std::floor(number) != number || number < minimum
            || number > std::numeric_limits<int>::max()) {
            fail(fieldName(where, key), QStringLiteral("must be a whole number of at least %1").arg(minimum));
            return 0;
        }
        return int(number);
    }

    // A missing flag is false.
    bool flag(const QJsonObject &object, const QString &where, const QString &key)
    {
        const QJsonValue value = object.value(key);
        if (!value.isUndefined() && !value.isBool())
            fail(fieldName(where, key), QStringLiteral("must be true or false"));
        return value.toBool();
    }

    // An object that may be missing.
    std::optional<QJsonObject> optionalObject(const QJsonObject &object, const QString &where, const QString &key)
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined())
            return std::nullopt;
        // A value of the wrong type records a fault but still gives an engaged, empty object.
        // Callers therefore have to ask failed() as well before they read from the result.
        if (!value.isObject())
            fail(fieldName(where, key), QStringLiteral("must be an object"));
        return value.toObject();
    }

    // Unlike optionalObject(), this takes a missing key as a fault. The list may be empty, though,
    // so a file without any services still has to say "services": [].
    QJsonArray array(const QJsonObject &object, const QString &where, const QString &key)
    {
        const QJsonValue value = object.value(key);
        if (!value.isArray())
            fail(fieldName(where, key), QStringLiteral("must be a list"));
        return value.toArray();
    }

    // Every element of `list` as an object, or a fault for the first that is not.
    QList<QJsonObject> objects(const QJsonArray &list, const QString &where)
    {
        QList<QJsonObject> result;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (!list.at(i).isObject()) {
                // The index counts from 0, so a text in third place in "servers" is reported as
                // "servers[2]".
                fail(QStringLiteral("%1[%2]").arg(where).arg(i), QStringLiteral("must be an object"));
                return {};
            }
            result.append(list.at(i).toObject());
        }
        return result;
    }

private:
    // Fields of the top level have an empty `where` and go by their key alone, such as
    // "ovpn_template"; others get a path such as "servers[2].flag".
    static QString fieldName(const QString &where, const QString &key)
    {
        return where.isEmpty() ? key : where + u'.' + key;
    }

    QString m_error;
};

// Google's user ids are long decimal numbers, written as texts.
bool isGoogleId(const QString &text)
{
    // The empty text needs its own test, because all_of is true for an empty range. Comparing with
    // '0' to '9' leaves out the digits of other scripts, which QChar::isDigit() would let through.
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// `where` is the path of the identity itself, such as "accounts[0].google". The checks of content
// run only while nothing has failed, since a field that could not be read is merely empty.
GoogleIdentity readGoogleIdentity(FieldReader &read, const QJsonObject &entry, const QString &where)
{
    GoogleIdentity identity;
    identity.id = read.text(entry, where, QStringLiteral("id"));
    identity.givenName = read.text(entry, where, QStringLiteral("given_name"));
    identity.familyName = read.text(entry, where, QStringLiteral("family_name"), false);
    identity.photo = read.text(entry, where, QStringLiteral("photo"), false);
    identity.tokenWithoutScope = read.flag(entry, where, QStringLiteral("token_without_scope"));
    if (!read.failed() && !isGoogleId(identity.id))
        read.fail(where + QStringLiteral(".id"), QStringLiteral("must be digits"));
    if (!read.failed() && identity.givenName.isEmpty())
        read.fail(where + QStringLiteral(".given_name"), QStringLiteral("must not be empty"));
    return identity;
}

QString entryName(const QString &list, qsizetype index)
{
    return QStringLiteral("%1[%2]").arg(list).arg(index);
}

// The client pings every server and the tests talk to nothing else, so the
// simulation serves only loopback addresses.
bool isLoopbackAddress(const QString &text, bool ipv4Only)
{
    // setAddress() parses a literal address and looks up no names, so "localhost" is turned down.
    // The IPv6 loopback address passes only with `ipv4Only` false, as for `server_ip`;
    // `server_ipv4` asks for true.
    QHostAddress address;
    if (!address.setAddress(text))
        return false;
    if (ipv4Only && address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    return address.isLoopback();
}

} // namespace

QString ProviderData::demoDataPath()
{
    // The ":/" prefix names a Qt resource, which QFile opens like a file on disk, so this path can
    // go straight to fromFile().
    return QStringLiteral(":/provider-sim/demo-data.json");
}

std::optional<ProviderData> ProviderData::fromFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // fromJson() knows only the place inside the data, so its fault is caught here and the path
    // put in front of it. `error` is written only on failure and must not be null then.
    QString fault;
    std::optional<ProviderData> data = fromJson(file.readAll(), &fault);
    if (!data)
        *error = QStringLiteral("%1: %2").arg(path, fault);
    return data;
}

std::optional<ProviderData> ProviderData::fromJson(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // This is reached by broken JSON and also by valid JSON with a list at the top; parseError
    // tells the two apart.
    if (!document.isObject()) {
        *error = parseError.error != QJsonParseError::NoError
                     ? QStringLiteral("not valid JSON (%1 at byte %2)").arg(parseError.errorString()).arg(parseError.offset)
                     : QStringLiteral("the top level must be an object");
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    FieldReader read;
    ProviderData data;

    const QJsonValue social = root.value(QStringLiteral("social"));
    if (!social.isObject())
        read.fail(QStringLiteral("social"), QStringLiteral("must be an object"));
    // After a fault this is an empty object, so the optional reads below find nothing and add no
    // fault of their own. The object itself is required, but each of its values may be missing and
    // is then empty.
    const QJsonObject socialObject = social.toObject();
    const QString socialName = QStringLiteral("social");
    data.m_social.googleClientId = read.text(socialObject, socialName, QStringLiteral("googleclientid"), false);
    data.m_social.googleSecret = read.text(socialObject, socialName, QStringLiteral("googlesecret"), false);
    data.m_social.appleClientId = read.text(socialObject, socialName, QStringLiteral("appleclientid"), false);
    data.m_social.appleRedirect = read.text(socialObject, socialName, QStringLiteral("appleredirect"), false);

    const QString ovpnTemplate = read.text(root, {}, QStringLiteral("ovpn_template"), false);

    const QString accountsName = QStringLiteral("accounts");
    const QList<QJsonObject> accounts = read.objects(read.array(root, {}, accountsName), accountsName);
    // These sets hold what earlier entries have used. `accountIds` is needed once more below,
    // where each service must name an account that exists.
    QSet<int> accountIds;
    QSet<QString> emails;
    QSet<QString> googleIds;
    QSet<QString> appleIds;
    for (qsizetype i = 0; i < accounts.size() && !read.failed(); ++i) {
        const QString where = entryName(accountsName, i);
        Account account;
        account.id = read.integer(accounts[i], where, QStringLiteral("id"), 1);
        account.email = read.text(accounts[i], where, QStringLiteral("email"));
        account.password = read.text(accounts[i], where, QStringLiteral("password"), false);
        const QString googleName = where + QStringLiteral(".google");
        // The failed() test keeps readGoogleIdentity() from running on the empty object that
        // optionalObject() returns for a value of the wrong type.
        if (const auto google = read.optionalObject(accounts[i], where, QStringLiteral("google")); google && !read.failed())
            account.google = readGoogleIdentity(read, *google, googleName);
        const QString appleName = where + QStringLiteral(".apple");
        if (const auto apple = read.optionalObject(accounts[i], where, QStringLiteral("apple")); apple && !read.failed()) {
            account.appleId = read.text(*apple, appleName, QStringLiteral("id"));
            if (!read.failed() && account.appleId.isEmpty())
                read.fail(appleName + QStringLiteral(".id"), QStringLiteral("must not be empty"));
        }
        // From here on, each field is known to have the right type, so the checks below compare
        // real values and not the defaults left by a failed read.
        if (read.failed())
            break;
        if (account.email.isEmpty())
            read.fail(where + QStringLiteral(".email"), QStringLiteral("must not be empty"));
        if (accountIds.contains(account.id))
            read.fail(where + QStringLiteral(".id"), QStringLiteral("%1 is used twice").arg(account.id));
        // Case folding matches the lookup in accountByEmail(), which ignores letter case and
        // returns the first hit. Two addresses that differ only in case would leave the second
        // account out of its reach.
        if (emails.contains(account.email.toCaseFolded()))
            read.fail(where + QStringLiteral(".email"), QStringLiteral("%1 is used twice").arg(account.email));
        if (account.google && googleIds.contains(account.google->id))
            read.fail(googleName + QStringLiteral(".id"), QStringLiteral("%1 is used twice").arg(account.google->id));
        if (!account.appleId.isEmpty() && appleIds.contains(account.appleId))
            read.fail(appleName + QStringLiteral(".id"), QStringLiteral("%1 is used twice").arg(account.appleId));
        // These lines run even when a check above has failed. That does no harm, as the loop then
        // ends and the data is thrown away at the end.
        accountIds.insert(account.id);
        emails.insert(account.email.toCaseFolded());
        if (account.google)
            googleIds.insert(account.google->id);
        if (!account.appleId.isEmpty())
            appleIds.insert(account.appleId);
        data.m_accounts.append(account);
    }

    const QString serversName = QStringLiteral("servers");
    const QList<QJsonObject> servers = read.objects(read.array(root, {}, serversName), serversName);
    QSet<int> serverIds;
    QSet<QString> serverAddresses; // each server has an OpenVPN server of its own on its address
    QHash<int, QString> groupNames;
    for (qsizetype i = 0; i < servers.size() && !read.failed(); ++i) {
        const QString where = entryName(serversName, i);
        const QJsonObject &entry = servers[i];
        Server server;
        server.id = read.integer(entry, where, QStringLiteral("id"), 1);
        server.name = read.text(entry, where, QStringLiteral("server_name"));
        server.ip = read.text(entry, where, QStringLiteral("server_ip"));
        server.ipv4 = read.text(entry, where, QStringLiteral("server_ipv4"));
        server.flag = read.text(entry, where, QStringLiteral("flag"));
        server.groupId = read.integer(entry, where, QStringLiteral("server_group_id"), 0);
        server.groupName = read.text(entry, where, QStringLiteral("server_group_name"));
        server.status = read.text(entry, where, QStringLiteral("status"));
        server.serverStatus = read.text(entry, where, QStringLiteral("server_status"));
        server.linuxDesktopProfile = read.flag(entry, where, QStringLiteral("linux_desktop_profile"));
        // A server's own `ovpn` wins over the template, even when it is an empty text. Otherwise
        // each "{server_ip}" in the template is replaced, so "remote {server_ip}" names this
        // server's address. The replacement works on a copy because replace() changes the string
        // in place, and the next server needs the placeholder again. With neither source the
        // result is empty, which completeOvpn() takes as its cue.
        server.ovpn = entry.contains(QStringLiteral("ovpn"))
                          ? read.text(entry, where, QStringLiteral("ovpn"))
                          : QString(ovpnTemplate).replace(QStringLiteral("{server_ip}"), server.ip);
        if (read.failed())
            break;
        if (serverIds.contains(server.id))
            read.fail(where + QStringLiteral(".id"), QStringLiteral("%1 is used twice").arg(server.id));
        if (!isLoopbackAddress(server.ip, false))
            read.fail(where + QStringLiteral(".server_ip"), QStringLiteral("must be a loopback address"));
        if (!isLoopbackAddress(server.ipv4, true))
            read.fail(where + QStringLiteral(".server_ipv4"), QStringLiteral("must be an IPv4 loopback address"));
        if (!hasFlagPicture(server.flag))
            read.fail(where + QStringLiteral(".flag"),
                      QStringLiteral("no flag picture named \"%1\"; built in: %2")
                          .arg(server.flag, flagPictureNames().join(QStringLiteral(", "))));
        // Servers repeat the name of their group, and all must agree. If group 3 is first called
        // "Europe", a later server of group 3 called "Asia" is a fault, while another "Europe" is
        // fine.
        if (groupNames.contains(server.groupId) && groupNames.value(server.groupId) != server.groupName)
            read.fail(where + QStringLiteral(".server_group_name"),
                      QStringLiteral("differs from the name of group %1 given before").arg(server.groupId));
        if (serverAddresses.contains(server.ip))
            read.fail(where + QStringLiteral(".server_ip"), QStringLiteral("%1 is used twice").arg(server.ip));
        serverIds.insert(server.id);
        serverAddresses.insert(server.ip);
        groupNames.insert(server.groupId, server.groupName);
        data.m_servers.append(server);
    }

    const QString servicesName = QStringLiteral("services");
    const QList<QJsonObject> services = read.objects(read.array(root, {}, servicesName), servicesName);
    QSet<int> serviceIds;
    for (qsizetype i = 0; i < services.size() && !read.failed(); ++i) {
        const QString where = entryName(servicesName, i);
        const QJsonObject &entry = services[i];
        Service service;
        service.id = read.integer(entry, where, QStringLiteral("id"), 1);
        service.accountId = read.integer(entry, where, QStringLiteral("account_id"), 1);
        service.status = read.text(entry, where, QStringLiteral("status"));
        service.title = read.text(entry, where, QStringLiteral("title"));
        service.nextDueDate = read.text(entry, where, QStringLiteral("next_due_date"));
        service.username = read.text(entry, where, QStringLiteral("username"));
        service.password = read.text(entry, where, QStringLiteral("password"));
        service.onlineUsers = read.integer(entry, where, QStringLiteral("onlineusers"), 0);
        service.maxConnections = read.integer(entry, where, QStringLiteral("max_connections"), 0);
        const QJsonArray serverList = read.array(entry, where, QStringLiteral("servers"));
        for (qsizetype s = 0; s < serverList.size() && !read.failed(); ++s) {
            const QJsonValue value = serverList.at(s);
            // toInt() gives -1 for anything but a whole number that fits an int. No server has
            // that id, since server ids start at 1, so 2.5 or "2" is reported as naming no server.
            const int serverId = value.toInt(-1);
            if (!value.isDouble() || !serverIds.contains(serverId))
                read.fail(QStringLiteral("%1.servers[%2]").arg(where).arg(s), QStringLiteral("names no server"));
            service.serverIds.append(serverId);
        }
        if (read.failed())
            break;
        if (serviceIds.contains(service.id))
            read.fail(where + QStringLiteral(".id"), QStringLiteral("%1 is used twice").arg(service.id));
        if (!accountIds.contains(service.accountId))
            read.fail(where + QStringLiteral(".account_id"), QStringLiteral("no account with id %1").arg(service.accountId));
        serviceIds.insert(service.id);
        data.m_services.append(service);
    }

    // Faults anywhere above end up here, and no partly filled data gets out.
    if (read.failed()) {
        *error = read.error();
        return std::nullopt;
    }
    return data;
}

bool Server::takesClients() const
{
    // Both comparisons are exact, including letter case. Any `server_status` other than "Disabled"
    // lets an "Online" server take clients, while any other `status` rules it out.
    return status == QStringLiteral("Online") && serverStatus != QStringLiteral("Disabled");
}

// Runs after loading, on servers whose `ovpn` is still empty; the others keep their text and
// `configurationFor` isn't called for them. A second call changes nothing for servers that were
// given a text.
void ProviderData::completeOvpn(const std::function<QString(const Server &)> &configurationFor)
{
    for (Server &server : m_servers) {
        if (server.ovpn.isEmpty())
            server.ovpn = configurationFor(server);
    }
}

std::optional<Account> ProviderData::accountByEmail(const QString &email) const
{
    const auto found = std::find_if(m_accounts.cbegin(), m_accounts.cend(), [&](const Account &account) {
        return account.email.compare(email, Qt::CaseInsensitive) == 0;
    });
    return found == m_accounts.cend() ? std::nullopt : std::optional(*found);
}

// An empty `googleId` finds nobody, because loading accepts only ids with at least one digit.
std::optional<Account> ProviderData::accountByGoogleId(const QString &googleId) const
{
    const auto found = std::find_if(m_accounts.cbegin(), m_accounts.cend(), [&](const Account &account) {
        return account.google && account.google->id == googleId;
    });
    return found == m_accounts.cend() ? std::nullopt : std::optional(*found);
}

std::optional<Account> ProviderData::accountByAppleId(const QString &appleId) const
{
    // Accounts without an Apple identity store an empty id, so without this test an empty
    // `appleId` would match the first of them.
    if (appleId.isEmpty())
        return std::nullopt;
    const auto found = std::find_if(m_accounts.cbegin(), m_accounts.cend(),
                                    [&](const Account &account) { return account.appleId == appleId; });
    return found == m_accounts.cend() ? std::nullopt : std::optional(*found);
}

std::optional<Account> ProviderData::account(int id) const
{
    const auto found = std::find_if(m_accounts.cbegin(), m_accounts.cend(),
                                    [id](const Account &account) { return account.id == id; });
    return found == m_accounts.cend() ? std::nullopt : std::optional(*found);
}

void ProviderData::placeApiAddress(const QString &apiAddress)
{
    // The placeholder is replaced in place, so the first address given stays: a later call finds
    // no "{api}" to replace. A redirect without the placeholder is left as the data file has it.
    m_social.appleRedirect.replace(QStringLiteral("{api}"), apiAddress);
}

// The services come in the order of the data file; an unknown account simply gets an empty list.
QList<Service> ProviderData::servicesOf(int accountId) const
{
    QList<Service> result;
    std::copy_if(m_services.cbegin(), m_services.cend(), std::back_inserter(result),
                 [accountId](const Service &service) { return service.accountId == accountId; });
    return result;
}

std::optional<Service> ProviderData::service(int id) const
{
    const auto found = std::find_if(m_services.cbegin(), m_services.cend(),
                                    [id](const Service &service) { return service.id == id; });
    return found == m_services.cend() ? std::nullopt : std::optional(*found);
}

// The ids in a service's `serverIds` were checked while loading, so looking one of them up here
// finds its server. Ids from elsewhere may give nullopt.
std::optional<Server> ProviderData::server(int id) const
{
    const auto found = std::find_if(m_servers.cbegin(), m_servers.cend(),
                                    [id](const Server &server) { return server.id == id; });
    return found == m_servers.cend() ? std::nullopt : std::optional(*found);
}
