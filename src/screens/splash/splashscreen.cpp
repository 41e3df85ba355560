#include "splashscreen.h"

#include "app/appcontext.h"
#include "screens/screenfactory.h"
#include "session/sessionstore.h"
#include "ui/navigationhistory.h"

#include <QRegularExpression>
#include <QtDebug>

#include <optional>

namespace {

// The stored service id as a decimal integer: digits with an optional sign,
// nothing else. nullopt for any other text.
std::optional<qint64> parseDecimal(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

SplashScreen::SplashScreen(AppContext &context)
    : Screen(Kind::Splash, context)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer); // a coarse timer may fire up to 5 % early

    m_timer.setInterval(delayMs);
    connect(&m_timer, &QTimer::timeout, this, &SplashScreen::route);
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
    const std::optional<QString> token = store.text(QString::fromLatin1(SessionKey::accessToken));
    const std::optional<QString> storedServiceId = store.text(QString::fromLatin1(SessionKey::serviceId));
    qint64 serviceId = 0;
    if (storedServiceId) {
        const std::optional<qint64> parsed = parseDecimal(*storedServiceId);
        if (!parsed) {
            // The routing then treats the user as not signed in.
            qWarning().noquote() << "FormatException: serviceid is not a decimal integer:" << *storedServiceId;
            return;
        }
        serviceId = *parsed;
    }
    m_signedIn = token.has_value();
    m_serviceId = m_signedIn ? serviceId : 0;
    emit sessionRead();
}

void SplashScreen::route()
{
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
