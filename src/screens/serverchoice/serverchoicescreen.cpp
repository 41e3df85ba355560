/*
 * Carries a row's button press through to its effect. start() reads the stored server and
 * connected value before the derived screen builds its rows; chooseOrAsk goes straight to
 * chooseServer or waits for the dialog's "OK" and runs the caller's callback. Choosing writes to
 * the session store and opens the connection screen, while stopping the tunnel clears the recorded
 * connection and has the rows built again.
 */
#include "serverchoicescreen.h"

#include "api/answerreading.h"
#include "app/appcontext.h"
#include "screens/dialogs/confirmationdialog.h"
#include "screens/menus/overflowmenu.h"
#include "screens/screenfactory.h"
#include "session/sessionstore.h"
#include "tunnel/openvpnprocesses.h"
#include "ui/messagebar.h"
#include "ui/navigationhistory.h"

#include <QPointer>

ServerChoiceScreen::ServerChoiceScreen(Kind kind, AppContext &context, qint64 serviceId, const QVariant &argument)
    : Screen(kind, context, argument)
    , m_rows(*context.probe())
    , m_serviceId(serviceId)
{
    setMenu(moreMenu(context, *this));
}

void ServerChoiceScreen::start()
{
    withSession([this](SessionStore &store) {
        // Both values must be set before startWith, because isConnectedTo reads them while rows
        // are built.
        m_storedServerId = store.value(SessionKey::serverId).value_or(0);
        m_connectedValue = store.value(SessionKey::isConnected).value_or(0);
        startWith(store);
    });
}

bool ServerChoiceScreen::isConnectedTo(const QJsonObject &server) const
{
    // A server without a usable id yields an empty optional, which equals no number, so it does
    // not match even a stored id of 0.
    return m_connectedValue == 1 && entryId(server) == m_storedServerId;
}

void ServerChoiceScreen::chooseOrAsk(const QJsonObject &server, const QString &question,
                                     std::function<void(SessionStore &)> onConfirm)
{
    withSession([this, server, question, onConfirm = std::move(onConfirm)](SessionStore &store) {
        // A second press before the first one's screen or dialog opened.
        if (context().navigation()->top() != this)
            return;
        // The key's presence decides, not its value: after chooseServer has written 0, a press
        // asks first although isConnectedTo is false.
        if (!store.contains(SessionKey::isConnected)) {
            chooseServer(store, server);
            return;
        }
        const QPointer<ServerChoiceScreen> asker(this);
        ConfirmationDialog::open(context(),
                                 {QString::fromLatin1(dialogTitle), question, QStringLiteral("Cancel"),
                                  QStringLiteral("OK")},
                                 [asker, onConfirm](ConfirmationDialog &dialog) {
                                     // The dialog has to go first, since chooseServer does nothing
                                     // unless this screen is on top.
                                     dialog.close();
                                     if (asker)
                                         asker->withSession(onConfirm);
                                 });
    });
}

void ServerChoiceScreen::chooseServer(SessionStore &store, const QJsonObject &server)
{
    if (context().navigation()->top() != this)
        return;
    const std::optional<qint64> serverId = entryId(server);
    if (!serverId) {
        context().messageBar()->show(QString::fromLatin1(unusableServerMessage));
        return;
    }
    store.set(SessionKey::clickFromServer, 1);
    store.set(SessionKey::isConnected, 0);
    store.set(SessionKey::serverId, *serverId);
    context().navigation()->push(
        createScreen(context(), Kind::ServiceDetail, QVariant::fromValue<qint64>(m_serviceId)));
}

void ServerChoiceScreen::stopTunnel(SessionStore &store)
{
    if (!context().openVpn()->killOpenVpn())
        return;
    store.remove(SessionKey::isConnected);
    m_connectedValue = 0;
    showRows();
    context().messageBar()->show(QString::fromLatin1(disconnectedMessage));
}
