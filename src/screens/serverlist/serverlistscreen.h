#pragma once

#include "screens/serverchoice/serverchoicescreen.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QtQml/qqmlregistration.h>

// What the server list screen is opened with.
struct ServerListArguments
{
    // The service's usable servers, of every location.
    QJsonArray servers;
    // The location whose servers are listed.
    QJsonValue groupId;
    // The service the servers belong to.
    qint64 serviceId = 0;
};
Q_DECLARE_METATYPE(ServerListArguments)

// "Servers List" for one location: a row for each of its servers, from the
// list it is given (it sends no request). Choosing a server while a
// connection is recorded stops the tunnel first, whichever server it is.
class ServerListScreen : public ServerChoiceScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened through the navigation history")

public:
    static constexpr char disconnectQuestion[] = "Are you sure you want to disconnect currect connection?";

    // `argument` holds ServerListArguments; anything else lists nothing.
    ServerListScreen(AppContext &context, const QVariant &argument);

    QUrl viewUrl() const override;

    // The servers of the location, in list order.
    const QList<QJsonObject> &servers() const { return m_servers; }

    void pressRow(int row) override;
    void back() override;

protected:
    void startWith(SessionStore &store) override;
    void showRows() override;

private:
    QList<QJsonObject> m_servers;
};
