/*
 * Shapes the API's answers as JSON from records the caller has already chosen; nothing is looked
 * up, checked or stored here. Two helpers build the nested parts: the product title, shared by the
 * service list and the service detail, and the server record, used by the detail. The key names
 * and the nesting are the format on the wire, so renaming one changes what clients receive.
 */
#include "backendanswers.h"

#include <QJsonArray>

namespace {

QJsonObject product(const Service &service)
{
    return {{QStringLiteral("title"), service.title}};
}

QJsonObject serverRecord(const Server &server, const QString &flagAddress)
{
    return {
        {QStringLiteral("id"), server.id},
        {QStringLiteral("server_name"), server.name},
        {QStringLiteral("server_ip"), server.ip},
        {QStringLiteral("server_ipv4"), server.ipv4},
        {QStringLiteral("flag"), flagAddress + server.flag + QStringLiteral(".svg")},
        {QStringLiteral("server_group_id"), server.groupId},
        {QStringLiteral("server_group_name"), server.groupName},
        {QStringLiteral("status"), server.status},
        {QStringLiteral("server_status"), server.serverStatus},
        {QStringLiteral("ovpn"), server.ovpn},
    };
}

} // namespace

QJsonObject failureAnswer(const QString &message)
{
    return {{QStringLiteral("success"), false}, {QStringLiteral("message"), message}};
}

// The token must already have been issued, since nothing is registered here. Of the account only
// the id and the e-mail address go out.
QJsonObject signInAnswer(const QString &accessToken, const Account &account)
{
    return {
        {QStringLiteral("success"), true},
        {QStringLiteral("message"), QStringLiteral("Login successful.")},
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("token_type"), QStringLiteral("Bearer")},
        {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), account.id}, {QStringLiteral("email"), account.email}}},
    };
}

QJsonObject socialSettingsAnswer(const SocialSettings &settings)
{
    return {
        {QStringLiteral("success"), true},
        {QStringLiteral("googleclientid"), settings.googleClientId},
        {QStringLiteral("googlesecret"), settings.googleSecret},
        {QStringLiteral("appleclientid"), settings.appleClientId},
        {QStringLiteral("appleredirect"), settings.appleRedirect},
    };
}

// The entries sit one level down, under `services.data`. An account without services gets an empty
// array there and still `success`, not a failure.
QJsonObject servicesAnswer(const QList<Service> &services)
{
    QJsonArray entries;
    for (const Service &service : services) {
        entries.append(QJsonObject{
            {QStringLiteral("id"), service.id},
            {QStringLiteral("status"), service.status},
            {QStringLiteral("products"), product(service)},
            {QStringLiteral("next_due_date"), service.nextDueDate},
        });
    }
    return {
        {QStringLiteral("success"), true},
        {QStringLiteral("services"), QJsonObject{{QStringLiteral("data"), entries}}},
    };
}

// `onlineusers` is sent just as `service` holds it, so a caller that wants live connections
// counted adds them beforehand. The servers keep the order of the list, and an empty list gives an
// empty `server` array.
QJsonObject serviceDetailAnswer(const Service &service, const QList<Server> &servers, const QString &flagAddress)
{
    QJsonArray records;
    for (const Server &server : servers)
        records.append(serverRecord(server, flagAddress));
    return {
        {QStringLiteral("success"), true},
        {QStringLiteral("service"), QJsonObject{
            {QStringLiteral("id"), service.id},
            {QStringLiteral("status"), service.status},
            {QStringLiteral("username"), service.username},
            {QStringLiteral("password"), service.password},
            {QStringLiteral("onlineusers"), service.onlineUsers},
            {QStringLiteral("max_connections"), service.maxConnections},
            {QStringLiteral("next_due_date"), service.nextDueDate},
            {QStringLiteral("products"), product(service)},
            {QStringLiteral("server"), records},
        }},
    };
}
