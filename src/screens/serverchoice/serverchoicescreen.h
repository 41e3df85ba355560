#pragma once

#include "serverrowmodel.h"
#include "ui/screen.h"

#include <QJsonObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

class SessionStore;

// What the servers screen and the server list screen share: the stored
// choice they read when they open (`serverid`, `isconnected`), their rows,
// and the ways a row's button goes on: choosing a server for the connection
// screen, asking first while a connection is recorded, and stopping the
// tunnel with its message.
class ServerChoiceScreen : public Screen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened through the navigation history")
    Q_PROPERTY(ServerRowModel *rows READ rowModel CONSTANT)

public:
    static constexpr char dialogTitle[] = "Disconnect VPN";
    static constexpr char disconnectedMessage[] = "Disconnected from VPN.";
    // Shown instead of choosing a server whose `id` is not an integer number.
    static constexpr char unusableServerMessage[] = "This server cannot be chosen. Please contact support.";

    void start() override;

    ServerRowModel *rowModel() { return &m_rows; }
    const ServerRowModel &rows() const { return m_rows; }
    // `serverid` as read when the screen opened, 0 when absent.
    qint64 storedServerId() const { return m_storedServerId; }
    // The service whose connection screen a choice opens.
    qint64 serviceId() const { return m_serviceId; }

    // The button of a row of the list.
    Q_INVOKABLE virtual void pressRow(int row) = 0;
    // The back arrow of the title bar.
    Q_INVOKABLE virtual void back() = 0;

protected:
    ServerChoiceScreen(Kind kind, AppContext &context, qint64 serviceId, const QVariant &argument = {});

    // Goes on with the screen's start once the stored choice has been read.
    virtual void startWith(SessionStore &store) = 0;
    // Gives the rows to the list again after the connected value changed.
    virtual void showRows() = 0;

    // Whether the client is connected (the connected value is 1) to `server`.
    bool isConnectedTo(const QJsonObject &server) const;

    // A row's button chose `server`. With no connection recorded
    // (`isconnected` absent) the server is chosen at once; otherwise the
    // dialog asks `question` and "OK" runs `onConfirm`.
    void chooseOrAsk(const QJsonObject &server, const QString &question,
                     std::function<void(SessionStore &)> onConfirm);
    // Writes the choice (`clickfromsever` 1, `isconnected` 0, `serverid`) and
    // opens the connection screen on top of this screen, which connects to
    // the server. Does nothing once another entry covers this screen.
    void chooseServer(SessionStore &store, const QJsonObject &server);
    // Ends the user's OpenVPN runs. When the kill could be started:
    // `isconnected` goes, the connected value turns 0, the rows are redrawn
    // and "Disconnected from VPN." shows. When it could not, nothing changes
    // (the reason is on the console).
    void stopTunnel(SessionStore &store);

    void setServiceId(qint64 serviceId) { m_serviceId = serviceId; }

private:
    ServerRowModel m_rows;
    qint64 m_serviceId;
    qint64 m_storedServerId = 0;
    // `isconnected` as read when the screen opened (0 when absent), and 0
    // once this screen has stopped the tunnel.
    qint64 m_connectedValue = 0;
};
