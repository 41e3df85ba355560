/*
 * Two independent events, the end of the delay and the arrival of the stored session, decide when
 * this screen gives way. Each sets its own flag and then calls routeWhenReady(), which does
 * nothing until both are set, so the later event triggers the move, in whichever order they come.
 * What the session held is kept in members until then.
 */
#include "splashscreen.h"

#include "app/appcontext.h"
#include "screens/screenfactory.h"
#include "session/account.h"
#include "session/sessionstore.h"
#include "ui/navigationhistory.h"

#include <QtDebug>

#include <optional>

SplashScreen::SplashScreen(AppContext &context)
    : Screen(Kind::Splash, context)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer); // a coarse timer may fire up to 5 % early

    m_timer.setInterval(delayMs);
    connect(&m_timer, &QTimer::timeout, this, &SplashScreen::endDelay);
}

QUrl SplashScreen::viewUrl() const
{
    return QUrl(QStringLiteral("qrc:/TavrinVPN/SplashView.qml"));
}

void SplashScreen::start()
{
    withSession([this](SessionStore &store) { readSession(store); });
    m_timer.start();
}

void SplashScreen::readSession(SessionStore &store)
{
    m_sessionRead = true;
    const std::optional<qint64> serviceId = Account::storedServiceId(store);
    if (serviceId) {
        m_signedIn = store.contains(SessionKey::accessToken);
        // An id left without a token counts as 0: a stored "42" opens service 42 only when a token
        // is there too.
        m_serviceId = m_signedIn ? *serviceId : 0;
    } else {
        // The routing then treats the user as not signed in.
        qWarning().noquote() << "FormatException: serviceid is not a decimal integer:"
                             << store.value(SessionKey::serviceId).value_or(QString());
    }
    emit sessionRead();
    // Only past the delay was waitingForKeyring true, so only then does the flag set above change
    // it.
    if (m_delayOver)
        emit waitingForKeyringChanged();
    routeWhenReady();
}

void SplashScreen::endDelay()
{
    m_delayOver = true;
    if (!m_sessionRead)
        emit waitingForKeyringChanged();
    routeWhenReady();
}

void SplashScreen::routeWhenReady()
{
    // The first of the two callers returns here; the second finds both flags set and routes.
    if (!m_delayOver || !m_sessionRead)
        return;
    qInfo().noquote() << "isLogin:" << (m_signedIn ? "true" : "false");
    qInfo().noquote() << "serviceid:" << m_serviceId;

    AppContext &ctx = context();
    if (!m_signedIn)
        ctx.navigation()->replace(createScreen(ctx, Kind::Login));
    else if (m_serviceId != 0)
        ctx.navigation()->replace(createScreen(ctx, Kind::ServiceDetail, QVariant::fromValue(m_serviceId)));
    else
        ctx.navigation()->replace(createScreen(ctx, Kind::Vpn));
}
