#include "loginscreen.h"

#include "app/appcontext.h"
#include "app/configuration.h"
#include "session/sessionstore.h"
#include "sessionstoragestep.h"
#include "app/urllauncher.h"
#include "ui/messagebar.h"

#include <QtDebug>

namespace {

// Texts for answers that carry no message of their own.
const QString signInFailed = QStringLiteral("Sign in failed. Please try again.");
const QString socialSignInFailedText = QStringLiteral("Sign in failed:");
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
    m_socialEndpoints = SocialEndpoints::from(*configuration);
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

// A social sign-in left waiting for the browser ends with the screen: its
// listener does not outlive the screen the user started it from.
void LoginScreen::end()
{
    endSocialSignIns();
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
    if (refuseWithoutConfiguration())
        return;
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
    endSocialSignIns();
    withSession([this, answer](SessionStore &store) { SessionStorageStep::run(context(), store, answer, true); });
}

bool LoginScreen::refuseWithoutConfiguration()
{
    if (m_configurationError.isEmpty())
        return false;
    context().messageBar()->show(m_configurationError);
    return true;
}

// Every press starts a sign-in of its own, with its own listener; earlier
// ones keep waiting. With empty settings (their request failed) the flow
// still starts, as the provider's sign-in may yet work in the browser.
void LoginScreen::signInWithGoogle()
{
    if (refuseWithoutConfiguration())
        return;
    auto *flow = new GoogleSignIn(m_socialEndpoints.google, {m_social.googleClientId, m_social.googleSecret}, this);
    connect(flow, &GoogleSignIn::profileRead, this, [this, flow](const GoogleProfile &profile) {
        flow->deleteLater();
        context().api()->mobileLogin(profile.email, profile.givenName, profile.familyName, profile.avatar,
                                     profile.accountId, this,
                                     [this](const ApiResult &result) { onSocialSignInAnswer(result); });
    });
    startSocialSignIn(flow);
}

void LoginScreen::signInWithApple()
{
    if (refuseWithoutConfiguration())
        return;
    auto *flow = new AppleSignIn({m_socialEndpoints.appleSignIn, m_social.appleClientId, m_social.appleRedirect}, this);
    // The listener stays open: the user may still reach it.
    connect(flow, &AppleSignIn::browserUnavailable, this, [this] {
        context().messageBar()->show(QStringLiteral("Something went wrong. Please try again later"));
    });
    connect(flow, &AppleSignIn::codeReceived, this, [this, flow](const QString &code) {
        flow->deleteLater();
        context().api()->loginWithApple(code, this, [this](const ApiResult &result) { onSocialSignInAnswer(result); });
    });
    startSocialSignIn(flow);
}

void LoginScreen::startSocialSignIn(SocialSignInFlow *flow)
{
    connect(flow, &SocialSignInFlow::failed, this, [this, flow](const QString &error) {
        flow->deleteLater();
        socialSignInFailed(error);
    });
    flow->start([this](const QUrl &url) { return context().urlLauncher()->open(url); });
}

// Both sign-ins end alike once the provider answered; neither goes back to a
// connection that was up (resuming is for the password sign-in).
void LoginScreen::onSocialSignInAnswer(const ApiResult &result)
{
    if (!isActive())
        return;
    if (!result.hasAnswer()) {
        socialSignInFailed(result.failureMessage);
        return;
    }
    const QJsonObject answer = *result.answer;
    if (!Envelope::isSuccess(answer)) {
        context().messageBar()->show(messageOr(answer, socialSignInFailedText));
        return;
    }
    if (!SessionStorageStep::isUsable(answer)) {
        socialSignInFailed(QStringLiteral("the provider's answer lacks the access token or the account"));
        return;
    }
    endSocialSignIns();
    withSession([this, answer](SessionStore &store) { SessionStorageStep::run(context(), store, answer, false); });
}

void LoginScreen::socialSignInFailed(const QString &error)
{
    qWarning().noquote() << "Sign in failed: " + error;
    context().messageBar()->show(socialSignInFailedText);
}

void LoginScreen::endSocialSignIns()
{
    for (SocialSignInFlow *flow : findChildren<SocialSignInFlow *>(Qt::FindDirectChildrenOnly))
        flow->abandon();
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
