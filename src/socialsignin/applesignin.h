#pragma once

#include "socialsigninflow.h"

#include <QString>
#include <QUrl>

// Apple's side of a sign-in: where its authorization page is and the
// client's identity there, from the provider's sign-in settings.
struct AppleAuthorization
{
    QString signInAddress; // Apple's sign-in site; the page is its "/auth/authorize"
    QString clientId;
    QString redirect;      // the provider's page that Apple posts its result to
};

// One Apple sign-in: a listener on 127.0.0.1 that waits for the browser to
// arrive with `code` (forwarded by the provider's redirect page), and
// Apple's authorization page opened in the browser. The exchange with Apple
// is the provider's: the code goes on to the provider as it came. Deleting it
// closes its listener.
class AppleSignIn : public SocialSignInFlow
{
    Q_OBJECT

public:
    static constexpr quint16 firstPort = 50000;
    static constexpr quint16 portCount = 100;

    explicit AppleSignIn(AppleAuthorization authorization, QObject *parent = nullptr);

    // Starts the listener at a random free port of 50000 to 50099 and opens the
    // authorization page with the port as its state. Ends with failed when
    // the listener cannot be opened, with browserUnavailable (the listener
    // goes on waiting) when the browser cannot be opened.
    void start(const OpenInBrowser &openInBrowser) override;

    // The port's decimal text once the listener is open.
    QString state() const { return m_state; }

signals:
    // The first request with `code` was answered and the listener closed.
    void codeReceived(const QString &code);
    void browserUnavailable();

private:
    bool startLocalServer(QString *error);
    QUrl authorizationAddress() const;
    void takeRequest(const LoopbackRequest &request);

    const AppleAuthorization m_authorization;
    QString m_state;
};
