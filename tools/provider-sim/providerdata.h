#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The provider's records as the data file describes them (see README.md).

// The account's identity at Google, as Google's People API describes it.
struct GoogleIdentity
{
    QString id; // Google's user id: digits
    QString givenName;
    QString familyName; // empty: Google has none and leaves it out
    QString photo;      // empty: the simulation's own address for it
    // Google's token answer leaves out `scope`, as it may when nothing was granted.
    bool tokenWithoutScope = false;
};

struct Account
{
    int id = 0;
    QString email;
    QString password; // empty: the account signs in only through Google or Apple
    std::optional<GoogleIdentity> google;
    QString appleId; // the account's user id at Apple, or empty
};

struct Service
{
    int id = 0;
    int accountId = 0;
    QString status;
    QString title;
    QString nextDueDate;
    QString username;
    QString password;
    int onlineUsers = 0;
    int maxConnections = 0;
    QList<int> serverIds;
};

struct Server
{
    int id = 0;
    QString name;
    QString ip;
    QString ipv4;
    QString flag; // name of a built-in flag picture, e.g. "de"
    int groupId = 0;
    QString groupName;
    QString status;
    QString serverStatus;
    QString ovpn; // from the data file, or else the simulation's own client configuration
    // The simulation's own configuration is written as profiles for Linux
    // desktops are: DNS by Debian's update-resolv-conf script, the
    // credentials from a file of the profile's own.
    bool linuxDesktopProfile = false;

    // Whether the server takes clients: online and not disabled. Only these
    // get an OpenVPN server; a tunnel to any other meets no answer.
    bool takesClients() const;
};

struct SocialSettings
{
    QString googleClientId;
    QString googleSecret;
    QString appleClientId;
    QString appleRedirect;
};

class ProviderData
{
public:
    // The demo data built into the program.
    static QString demoDataPath();

    // Reads and checks a data file; on failure `error` names the file and the
    // first offending entry.
    static std::optional<ProviderData> fromFile(const QString &path, QString *error);
    static std::optional<ProviderData> fromJson(const QByteArray &json, QString *error);

    // E-mail addresses match regardless of letter case, as the provider's
    // sign-in does.
    std::optional<Account> accountByEmail(const QString &email) const;
    std::optional<Account> accountByGoogleId(const QString &googleId) const;
    std::optional<Account> accountByAppleId(const QString &appleId) const;
    std::optional<Account> account(int id) const;
    const QList<Account> &accounts() const { return m_accounts; }

    QList<Service> servicesOf(int accountId) const;
    std::optional<Service> service(int id) const;
    std::optional<Server> server(int id) const;
    const QList<Service> &services() const { return m_services; }
    const QList<Server> &servers() const { return m_servers; }

    // Gives every server whose data file entry has no `ovpn` (and when there
    // is no `ovpn_template`) the configuration `configurationFor` makes.
    void completeOvpn(const std::function<QString(const Server &)> &configurationFor);
    const SocialSettings &social() const { return m_social; }
    // Puts the API's address (e.g. http://127.0.0.1:8787/api) in place of
    // "{api}" in the served `appleredirect`, which then names the
    // simulation's own Apple callback page.
    void placeApiAddress(const QString &apiAddress);

private:
    QList<Account> m_accounts;
    QList<Service> m_services;
    QList<Server> m_servers;
    SocialSettings m_social;
};
