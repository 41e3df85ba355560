#pragma once

#include "googleprofile.h"
#include "socialsigninflow.h"

#include <QString>

struct HttpOutcome;

// Where Google's three parties are: settings of the client.
struct GoogleEndpoints
{
    QString authorization; // the consent page
    QString token;         // the code's exchange for tokens
    QString peopleApi;     // the People API; "v1/people/me" lies below it
};

// The client's identity at Google, from the provider's sign-in settings. The
// secret goes only to the token endpoint; it is never logged, shown or stored.
struct GoogleClient
{
    QString id;
    QString secret;
};

// One Google sign-in: the authorization-code flow for a native application
// with a loopback redirect and a proof key (RFC 8252, RFC 7636), then the
// user's profile from the People API. It waits for the browser's return as
// long as it lives; deleting it closes its listener.
class GoogleSignIn : public SocialSignInFlow
{
    Q_OBJECT

public:
    GoogleSignIn(GoogleEndpoints endpoints, GoogleClient client, QObject *parent = nullptr);

    // Opens the listener on localhost at a port the system chooses and the
    // consent page in the browser. The flow ends once, with profileRead or
    // failed.
    void start(const OpenInBrowser &openInBrowser) override;

    // "http://localhost:PORT" once started.
    QString redirectUri() const { return m_redirectUri; }

signals:
    void profileRead(const GoogleProfile &profile);

private:
    QString consentAddress() const;
    void prompt(const QString &address, const OpenInBrowser &openInBrowser);
    void takeBrowserReturn(const LoopbackRequest &request);
    QString checkBrowserReturn(const LoopbackRequest &request) const;
    void exchangeCode(const QString &code, const LoopbackRequest &browserReturn);
    void takeTokenAnswer(const HttpOutcome &outcome, const LoopbackRequest &browserReturn);
    void requestProfile(const QString &accessToken);
    void takeProfileAnswer(const HttpOutcome &outcome);
    void endBrowserReturn(const LoopbackRequest &browserReturn, bool succeeded);
    void fail(const QString &error);

    const GoogleEndpoints m_endpoints;
    const GoogleClient m_client;
    QByteArray m_state;
    QByteArray m_codeVerifier;
    QString m_redirectUri;
    bool m_browserReturned = false;
    bool m_ended = false;
};
