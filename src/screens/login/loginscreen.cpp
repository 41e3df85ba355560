#include "loginscreen.h"

#include "app/appcontext.h"
#include "app/configuration.h"
#include "session/sessionstore.h"
#include "sessionstoragestep.h"
#include "ui/messagebar.h"

#include <QtDebug>

namespace {

// Texts for answers that carry no message of their own.
const QString signInFailed = QStringLiteral("Sign in failed. Please try again.");
const QString socialSettingsFailed = QStringLiteral("Google and Apple sign-in settings could not be loaded.");

QString messageOr(const QJsonObject &answer, const QString &fallback)
{
    const QString message = Envelope::message(answer);
    return message.isEmpty() ? fallback : message;
}

} // namespace

LoginScreen::LoginScreen(AppContext &context)
    : Screen(Kind::Login, context)
{
    const Configuration *configuration = context.configuration();
    m_configurationError = configuration->checkAddresses();
    m_website = Website(configuration->value(QString::fromLatin1(ConfigKey::baseUrl)).value_or(QString()));
}

QUrl LoginScreen::viewUrl() const
{
    return QUrl(QStringLiteral("qrc:/TavrinVPN/LoginView.qml"));
}

void LoginScreen::start()
{
    if (!m_configurationError.isEmpty()) {
        qWarning().noquote() << m_configurationError;
        return;
    }
    // The answer carries the Google client secret: it is kept in memory only
    // and never written anywhere.
    context().api()->getSocialLogin(this, [this](const ApiResult &result) {
        if (!isActive())
            return;
        if (!result.hasAnswer()) {
            context().messageBar()->show(result.failureMessage);
            return;
        }
        const QJsonObject &answer = *result.answer;
        if (!Envelope::isSuccess(answer)) {
            context().messageBar()->show(messageOr(answer, socialSettingsFailed));
            return;
        }
        const auto text = [&answer](const char *field) { return answer.value(QLatin1String(field)).toString(); };
        m_social = {text("googleclientid"), text("googlesecret"), text("appleclientid"), text("appleredirect")};
        emit changed();
    });
}

void LoginScreen::setEmail(const QString &email)
{
    if (m_email == email)
        return;
    m_email = email;
    emit changed();
}

void LoginScreen::setPassword(const QString &password)
{
    if (m_password == password)
        return;
    m_password = password;
    emit changed();
}

void LoginScreen::setLoading(bool loading)
{
    m_loading = loading;
    emit changed();
}

void LoginScreen::togglePasswordHidden()
{
    m_passwordHidden = !m_passwordHidden;
    emit changed();
}

// Each press sends its own request (the button stays pressable while one is
// under way), and each answer is handled when it comes.
void LoginScreen::login()
{
    if (m_email.isEmpty()) {
        context().messageBar()->show(QStringLiteral("Please enter username."));
        return;
    }
    if (m_password.isEmpty()) {
        context().messageBar()->show(QStringLiteral("Please enter password."));
        return;
    }
    if (!m_configurationError.isEmpty()) {
        context().messageBar()->show(m_configurationError);
        return;
    }
    setLoading(true);
    context().api()->login(m_email, m_password, this, [this](const ApiResult &result) {
        if (isActive())
            onLoginAnswer(result);
    });
}

void LoginScreen::onLoginAnswer(const ApiResult &result)
{
    setLoading(false);
    if (!result.hasAnswer()) {
        context().messageBar()->show(result.failureMessage);
        return;
    }
    const QJsonObject answer = *result.answer;
    if (!Envelope::isSuccess(answer)) {
        context().messageBar()->show(messageOr(answer, signInFailed));
        return;
    }
    if (!SessionStorageStep::isUsable(answer)) {
        // A success without a token or account would store a broken session.
        context().messageBar()->show(signInFailed);
        return;
    }
    withSession([this, answer](SessionStore &store) { SessionStorageStep::run(context(), store, answer, true); });
}

// The social sign-ins come with their own flows; until then the buttons say so.
void LoginScreen::signInWithGoogle()
{
    context().messageBar()->show(QStringLiteral("Google sign-in is not available yet."));
}

void LoginScreen::signInWithApple()
{
    context().messageBar()->show(QStringLiteral("Apple sign-in is not available yet."));
}

void LoginScreen::openWebsite(const QString &path, const QString &failureText)
{
    if (m_configurationError.isEmpty() && m_website.open(context().urlLauncher(), path))
        return;
    context().messageBar()->show(failureText);
}

void LoginScreen::openSignUp()
{
    openWebsite(QStringLiteral("/auth/signup"), QStringLiteral("Could not launch ") + m_website.host() + QStringLiteral("/auth/signup"));
}

void LoginScreen::openForgotPassword()
{
    openWebsite(QStringLiteral("/auth/forgot-password"), QStringLiteral("Could not launch https://") + m_website.host());
}

void LoginScreen::openPrivacyPolicy()
{
    openWebsite(QStringLiteral("/privacy-policy"), QStringLiteral("Could not launch"));
}

void LoginScreen::openTermsOfService()
{
    openWebsite(QStringLiteral("/terms-conditions"), QStringLiteral("Could not launch"));
}
