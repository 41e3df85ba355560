/*
 * Plays a signed-in user against a scripted backend and leaves behind what that user saw. The
 * constructor prepares the backend's answer, the client's services and the stored session, and
 * starts recording message bars. open() sets the profile, pushes the screen and waits for its
 * data; openConnected() builds on it and taps the connect button. The backend's answer and the
 * tests share m_profile, so open() has to set it before the screen exists.
 */
#include "connectionscreendriver.h"

#include "screens/screenfactory.h"
#include "screens/servicedetails/servicedetailscreen.h"
#include "scriptedhttpserver.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

ConnectionScreenDriver::ConnectionScreenDriver(const QString &helperSocketPath)
    : m_backend(std::make_unique<ScriptedHttpServer>())
{
    // Every request gets this same answer. The profile is read when the request comes in, not when
    // this handler is installed, so each open() can serve another one.
    m_backend->answerWith([this](const ScriptedHttpServer::Request &) {
        const QJsonObject server{{"id", 11},
                                 {"server_name", "Recovery"},
                                 {"server_ip", "10.103.0.2"},
                                 {"status", "Online"},
                                 {"server_status", "Enabled"},
                                 {"ovpn", m_profile}};
        const QJsonObject service{{"id", 57},         {"username", "one-57"},  {"password", "vpn-pass-57"},
                                  {"onlineusers", 0}, {"max_connections", 3}, {"server", QJsonArray{server}}};
        return ScriptedHttpServer::json(QJsonDocument(QJsonObject{{"success", true}, {"service", service}}).toJson());
    });
    m_services = std::make_unique<TestServices>(
        nullptr, "BASEURL=https://127.0.0.1:9\nBASEURL_API=" + m_backend->baseUrl() + "/api\n", helperSocketPath);
    // A change that leaves no bar shown adds no entry.
    connect(&m_services->messageBar, &MessageBar::changed, this, [this] {
        if (m_services->messageBar.isShown())
            bars.append(m_services->messageBar.text());
    });
    m_services->seed([](SessionStore &store) {
        store.set(SessionKey::accessToken, QStringLiteral("t0k3n"));
        store.set(SessionKey::userId, QStringLiteral("7"));
        store.set(SessionKey::serviceId, QStringLiteral("57"));
    });
}

// The screens go before the backend they may still ask.
ConnectionScreenDriver::~ConnectionScreenDriver()
{
    m_services.reset();
}

ServiceDetailScreen *ConnectionScreenDriver::open(const QString &profile)
{
    m_profile = profile;
    m_services->navigation.push(
        createScreen(m_services->context, Screen::Kind::ServiceDetail, QVariant::fromValue<qint64>(57)));
    m_screen = qobject_cast<ServiceDetailScreen *>(m_services->navigation.top());
    // Only a repeat of the last entry is dropped: A, A, B, A is recorded as A, B, A.
    connect(m_screen, &ServiceDetailScreen::stateChanged, this, [this] {
        if (statuses.isEmpty() || statuses.last() != m_screen->statusText())
            statuses.append(m_screen->statusText());
    });
    // The wait keeps the event loop running; loading must have ended with a server in the list, as
    // an end without one is no success.
    const bool loaded = QTest::qWaitFor(
        [this] { return !m_screen->isLoading() && !m_screen->connection().servers().isEmpty(); }, 15000);
    return loaded ? m_screen : nullptr;
}

ServiceDetailScreen *ConnectionScreenDriver::openConnected(const QString &profile)
{
    if (!open(profile))
        return nullptr;
    m_screen->tapConnectButton();
    if (!QTest::qWaitFor([this] { return m_screen->isConnected() && !m_screen->isConnecting(); }, 30000)) {
        qWarning().noquote() << m_screen->connection().clock().text() << statuses << bars;
        return nullptr;
    }
    return m_screen;
}
