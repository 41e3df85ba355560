#pragma once

#include <QHash>
#include <QString>

#include <optional>

// The key=value configuration file shipped with the client (BASEURL and
// BASEURL_API, and optionally the addresses of Google's and Apple's sign-in
// parties). Loaded once at start; read-only afterwards.
class Configuration
{
public:
    enum class LoadError { None, FileNotFound, EmptyFile, Unreadable, Malformed };

    struct LoadResult
    {
        LoadError error = LoadError::None;
        QString message; // a console- and user-readable description; empty on success
        bool ok() const { return error == LoadError::None; }
    };

    // Where the configuration is read from: $TAVRINVPN_ENV_FILE when set, else
    // the file shipped next to the executable (assets/.env), else the installed
    // copy under share/tavrinvpn.
    static QString defaultPath();

    LoadResult load(const QString &path);

    // The value of `key`, or nullopt when the file does not define it.
    std::optional<QString> value(const QString &key) const;

    // The error a screen reports when it needs a key that the file lacks.
    static QString missingKeyMessage(const QString &key);

    // What a screen that reads both addresses shows when the file lacks one
    // of them; empty when both are there. Screens read both keys, also the
    // one they do not use, so a file without either fails every such screen.
    QString checkAddresses() const;

private:
    QHash<QString, QString> m_values;
};

namespace ConfigKey {
inline constexpr char baseUrl[] = "BASEURL";
inline constexpr char baseUrlApi[] = "BASEURL_API";
inline constexpr char googleAuthorizationUrl[] = "GOOGLE_AUTH_URL";
inline constexpr char googleTokenUrl[] = "GOOGLE_TOKEN_URL";
inline constexpr char googlePeopleApiUrl[] = "GOOGLE_PEOPLE_API_URL";
inline constexpr char appleSignInUrl[] = "APPLE_SIGNIN_URL";
} // namespace ConfigKey
