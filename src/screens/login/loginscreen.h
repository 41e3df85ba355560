#pragma once

#include "api/backendapi.h"
#include "app/website.h"
#include "socialendpoints.h"
#include "ui/screen.h"

#include <QtQml/qqmlregistration.h>

#include <optional>

class SessionStore;

// Where a user without a session signs in: e-mail and password, or Google or
// Apple; and the provider's sign-up, password and legal pages.
class LoginScreen : public Screen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened through the navigation history")
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool passwordHidden READ isPasswordHidden NOTIFY changed)
    Q_PROPERTY(QString configurationError READ configurationError CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)

public:
    explicit LoginScreen(AppContext &context);

    QUrl viewUrl() const override;
    void start() override;
    void end() override;

    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    bool isLoading() const { return m_loading; }
    bool isPasswordHidden() const { return m_passwordHidden; }
    QString configurationError() const { return m_configurationError; }
    QString version() const { return QStringLiteral("App version 1.0"); }

    // The four settings of the Google and Apple sign-ins (memory only).
    struct SocialSettings
    {
        QString googleClientId, googleSecret, appleClientId, appleRedirect;
    };
    const SocialSettings &socialSettings() const { return m_social; }

    Q_INVOKABLE void togglePasswordHidden();
    Q_INVOKABLE void login();
    Q_INVOKABLE void signInWithGoogle();
    Q_INVOKABLE void signInWithApple();
    Q_INVOKABLE void openSignUp();
    Q_INVOKABLE void openForgotPassword();
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void openTermsOfService();

signals:
    void changed();

private:
    void setLoading(bool loading);
    void onLoginAnswer(const ApiResult &result);
    bool refuseWithoutConfiguration();
    void onSocialSignInAnswer(const ApiResult &result);
    void socialSignInFailed(const QString &error);
    // Closes the listeners of every social sign-in still waiting.
    void endSocialSignIns();
    // Wires what every social sign-in ends with on failure, and starts it.
    void startSocialSignIn(SocialSignInFlow *flow);
    void openWebsite(const QString &path, const QString &failureText);

    QString m_email;
    QString m_password;
    bool m_loading = false;
    bool m_passwordHidden = true;
    Website m_website;
    QString m_configurationError;
    SocialSettings m_social;
    SocialEndpoints m_socialEndpoints;
};
