#include "applesignin.h"

#include <QRandomGenerator>
#include <QtDebug>

#include <algorithm>
#include <array>
#include <numeric>

namespace {

const QByteArray successPage = QByteArrayLiteral(
    "<html><h1 style=\"text-align:center;\">Authentication successful! You may close this window and open your app "
    "now</h1></html>");

} // namespace

AppleSignIn::AppleSignIn(AppleAuthorization authorization, QObject *parent)
    : SocialSignInFlow(parent)
    , m_authorization(std::move(authorization))
{
    connect(&m_listener, &LoopbackListener::requestReceived, this, &AppleSignIn::takeRequest);
}

void AppleSignIn::start(const OpenInBrowser &openInBrowser)
{
    QString error;
    if (!startLocalServer(&error)) {
        emit failed(QStringLiteral("the sign-in listener could not be opened: ") + error);
        return;
    }
    if (!openInBrowser(authorizationAddress()))
        emit browserUnavailable();
}

bool AppleSignIn::startLocalServer(QString *error)
{
    // The first port is drawn uniformly from the range; when another program
    // or an earlier sign-in holds it, the others follow in random order.
    std::array<quint16, portCount> ports;
    std::iota(ports.begin(), ports.end(), firstPort);
    std::shuffle(ports.begin(), ports.end(), *QRandomGenerator::global());
    const auto opened = std::find_if(ports.begin(), ports.end(), [this, error](quint16 candidate) {
        return m_listener.listen(QHostAddress(QHostAddress::LocalHost), candidate, {}, error);
    });
    if (opened == ports.end())
        return false;
    const quint16 port = *opened;
    // The state is set before the address is built, so that even the first
    // press after the screen opened sends the port.
    m_state = QString::number(port);
    qInfo().noquote() << "Listening on localhost, port " + m_state;
    return true;
}

// Joined as text and then read as an address: the blank in "code id_token"
// travels as "%20"; the client id and the redirect go in as the provider gave them.
QUrl AppleSignIn::authorizationAddress() const
{
    return QUrl(below(m_authorization.signInAddress, QStringLiteral("/auth/authorize"))
                + QStringLiteral("?response_type=code id_token&response_mode=form_post&client_id=")
                + m_authorization.clientId + QStringLiteral("&redirect_uri=") + m_authorization.redirect
                + QStringLiteral("&scope=name%20email&state=") + m_state);
}

// Requests come one at a time, on any path. One without `code` (the
// browser's icon request, say) is turned away and the listener waits on.
void AppleSignIn::takeRequest(const LoopbackRequest &request)
{
    if (!request.hasQueryField(QStringLiteral("code"))) {
        m_listener.answer(request, 404, {}, {});
        return;
    }
    m_listener.answer(request, 200, "text/html; charset=utf-8", successPage);
    m_listener.close();
    emit codeReceived(request.queryValue(QStringLiteral("code")));
}
