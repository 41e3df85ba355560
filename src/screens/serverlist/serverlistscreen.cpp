/*
 * Narrows the server list it is opened with to one location and shows what is left as rows. The
 * constructor filters once, so a row number, a row's key and an index into m_servers mean the same
 * server as long as the screen lives. Drawing waits for startWith, because the connected mark
 * needs the stored choice; after a stopped tunnel the base class calls showRows again.
 */
#include "serverlistscreen.h"

#include "api/answerreading.h"
#include "app/appcontext.h"
#include "screens/screenfactory.h"
#include "screens/serverchoice/serverrecords.h"
#include "ui/navigationhistory.h"

namespace {

ServerListArguments argumentsOf(const QVariant &argument)
{
    // A variant of another type yields default arguments: no servers and service 0, hence an empty
    // list.
    return argument.value<ServerListArguments>();
}

} // namespace

ServerListScreen::ServerListScreen(AppContext &context, const QVariant &argument)
    : ServerChoiceScreen(Kind::ServerList, context, argumentsOf(argument).serviceId, argument)
{
    const ServerListArguments location = argumentsOf(argument);
    // Identities keep JSON types apart: group 3 leaves out a server whose group is "3", while a
    // null group takes in servers without a group id.
    const QString wanted = ServerRecords::identity(location.groupId);
    for (const QJsonValue &entry : location.servers) {
        const QJsonObject server = entry.toObject();
        if (ServerRecords::identity(server.value(QLatin1String("server_group_id"))) == wanted)
            m_servers.append(server);
    }
}

QUrl ServerListScreen::viewUrl() const
{
    return QUrl(QStringLiteral("qrc:/TavrinVPN/ServerListView.qml"));
}

void ServerListScreen::pressRow(int row)
{
    if (row < 0 || row >= m_servers.size())
        return;
    const QJsonObject server = m_servers.at(row);
    // Whatever is connected is stopped; another server is then chosen, also
    // when the stop could not be started.
    chooseOrAsk(server, QString::fromLatin1(disconnectQuestion), [this, server](SessionStore &store) {
        stopTunnel(store);
        // With 7 stored, pressing server 7 only disconnects; pressing 9 stops the tunnel, then
        // chooses 9.
        if (entryId(server) != storedServerId())
            chooseServer(store, server);
    });
}

void ServerListScreen::back()
{
    // Once another screen lies on top, a repeated press pushes nothing more.
    if (context().navigation()->top() == this)
        context().navigation()->push(createScreen(context(), Kind::Servers));
}

void ServerListScreen::startWith(SessionStore &)
{
    showRows();
}

void ServerListScreen::showRows()
{
    QList<ServerRow> rows;
    rows.reserve(m_servers.size());
    for (int position = 0; position < m_servers.size(); ++position) {
        const QJsonObject &server = m_servers.at(position);
        const QString address = ServerRecords::text(server.value(QLatin1String("server_ip")));
        const bool flagged = ServerRecords::hasFlag(server);
        // The list never changes while the screen is open: a row's place is its identity.
        rows.append({QString::number(position),
                     ServerRecords::text(server.value(QLatin1String("server_name"))),
                     address,
                     flagged ? flagAddress(server) : QString(),
                     flagged ? QString() : QStringLiteral("qrc:/assets/nolocation.png"),
                     address,
                     isConnectedTo(server)});
    }
    rowModel()->setRows(std::move(rows));
}
