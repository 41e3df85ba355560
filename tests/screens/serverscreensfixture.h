#pragma once

// Server records, service detail answers and a signed-in client whose backend
// is a scripted server on loopback, for the tests of the servers screen and
// the server list screen.
#include "scriptedhttpserver.h"
#include "testsupport.h"

#include "screens/screenfactory.h"
#include "screens/serverlist/serverlistscreen.h"
#include "screens/servers/serversscreen.h"
#include "session/sessionstore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ServerScreensFixture {

// A usable server of location `group` with a loopback address that tells it
// apart (127.0.<id / 250>.<id % 250 + 1>, also as its IPv4 text).
inline QJsonObject server(int id, const QJsonValue &group, const QString &groupName)
{
    const QString address = QStringLiteral("127.0.%1.%2").arg(id / 250).arg(id % 250 + 1);
    return QJsonObject{{"id", id},
                       {"server_group_id", group},
                       {"server_group_name", groupName},
                       {"server_name", QStringLiteral("Server %1").arg(id)},
                       {"server_ip", address},
                       {"server_ipv4", address},
                       {"flag", QStringLiteral("//127.0.0.1:9/flags/%1.svg").arg(id)},
                       {"status", "Online"},
                       {"server_status", "Enabled"},
                       {"ovpn", QStringLiteral("client\ndev null\nremote %1 1194\n").arg(address)}};
}

inline QJsonObject with(QJsonObject record, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        record.remove(key);
    else
        record.insert(key, value);
    return record;
}

inline ScriptedHttpServer::Answer detail(const QJsonArray &servers)
{
    const QJsonObject service{{"id", 57}, {"username", "one-57"}, {"password", "vpn-pass-57"}, {"server", servers}};
    return ScriptedHttpServer::json(QJsonDocument(QJsonObject{{"success", true}, {"service", service}}).toJson());
}

// The screen a server screen was opened from.
class BeneathScreen : public Screen
{
public:
    explicit BeneathScreen(AppContext &context) : Screen(Kind::ServiceDetail, context) {}
    QUrl viewUrl() const override { return {}; }
};

// A client signed in to service 57 as user 7, whose backend answers with
// `servers`; every message bar shown is collected in `bars`.
struct Client
{
    explicit Client(const QJsonArray &servers = {}, const QString &pingProgram = QStringLiteral("ping"))
        : services(nullptr, "BASEURL=https://127.0.0.1:9\nBASEURL_API=" + backend.baseUrl() + "/api\n", {},
                   pingProgram)
    {
        backend.answerWith(detail(servers));
        QObject::connect(&services.messageBar, &MessageBar::changed, &services.messageBar, [this] {
            if (services.messageBar.isShown())
                bars.append(services.messageBar.text());
        });
        services.navigation.push(std::make_unique<BeneathScreen>(services.context));
    }

    // Stores the session, and what `more` adds, before a screen opens.
    void signIn(const std::function<void(SessionStore &)> &more = {})
    {
        services.seed([&](SessionStore &store) {
            store.set(SessionKey::accessToken, QStringLiteral("t0k3n"));
            store.set(SessionKey::userId, QStringLiteral("7"));
            store.set(SessionKey::serviceId, QStringLiteral("57"));
            if (more)
                more(store);
        });
    }

    template<typename T>
    T *open(Screen::Kind kind, const QVariant &argument = {})
    {
        services.navigation.push(createScreen(services.context, kind, argument));
        return qobject_cast<T *>(services.navigation.top());
    }

    ServersScreen *openServers() { return open<ServersScreen>(Screen::Kind::Servers); }

    ServerListScreen *openServerList(const QJsonArray &servers, const QJsonValue &groupId)
    {
        return open<ServerListScreen>(Screen::Kind::ServerList,
                                      QVariant::fromValue(ServerListArguments{servers, groupId, 57}));
    }

    template<typename T>
    std::optional<T> stored(SessionKeyOf<T> key) const
    {
        return services.session.value(key);
    }

    ScriptedHttpServer backend;
    TestServices services;
    QStringList bars;
};

// The texts of the rows' buttons, in row order.
inline QStringList buttonTexts(const ServerChoiceScreen &screen)
{
    QStringList texts;
    const ServerRowModel &rows = screen.rows();
    for (int row = 0; row < rows.rowCount(); ++row)
        texts.append(rows.data(rows.index(row), ServerRowModel::ButtonTextRole).toString());
    return texts;
}

inline QStringList titles(const ServerChoiceScreen &screen)
{
    QStringList texts;
    for (const ServerRow &row : screen.rows().rows())
        texts.append(row.title);
    return texts;
}

} // namespace ServerScreensFixture
