#pragma once

#include <QString>

#include <array>
#include <optional>

enum class SessionValueType { Text, Integer, Flag };

// The value type that the store keeps for values of the C++ type T.
template<typename T>
constexpr SessionValueType sessionValueTypeOf();
template<>
constexpr SessionValueType sessionValueTypeOf<QString>() { return SessionValueType::Text; }
template<>
constexpr SessionValueType sessionValueTypeOf<qint64>() { return SessionValueType::Integer; }
template<>
constexpr SessionValueType sessionValueTypeOf<bool>() { return SessionValueType::Flag; }

// A key of the session store together with the one type of its value, so
// that reading `serverid` gives an optional integer at compile time and a
// flag can never be written where a text belongs.
template<typename T>
struct SessionKeyOf
{
    using Value = T;
    const char *name;

    QString toString() const { return QString::fromLatin1(name); }
    static constexpr SessionValueType type() { return sessionValueTypeOf<T>(); }
};

// Every key the client keeps, each spelled here once.
namespace SessionKey {

inline constexpr SessionKeyOf<QString> accessToken{"accesstoken"};
inline constexpr SessionKeyOf<QString> email{"email"};
inline constexpr SessionKeyOf<QString> userId{"userid"};
// Decimal text; read it through Account::storedServiceId.
inline constexpr SessionKeyOf<QString> serviceId{"serviceid"};
inline constexpr SessionKeyOf<qint64> serverId{"serverid"};
inline constexpr SessionKeyOf<qint64> isConnected{"isconnected"};
inline constexpr SessionKeyOf<qint64> clickFromServer{"clickfromsever"}; // sic: the stored key name
inline constexpr SessionKeyOf<qint64> isClickFromLocation{"isclickfromlocation"};
inline constexpr SessionKeyOf<qint64> duration{"duration"};
inline constexpr SessionKeyOf<qint64> previousServerId{"previousserverid"};
inline constexpr SessionKeyOf<qint64> firstTimeLogin{"firsttimelogin"};
inline constexpr SessionKeyOf<qint64> numberOfServices{"numberofservices"};
inline constexpr SessionKeyOf<bool> darkMode{"darkmode"};

struct Declared
{
    const char *name;
    SessionValueType type;
};

template<typename T>
constexpr Declared declared(SessionKeyOf<T> key)
{
    return {key.name, key.type()};
}

// The whole table, for the reader of the stored file.
inline constexpr std::array all{
    declared(accessToken),      declared(email),           declared(userId),           declared(serviceId),
    declared(serverId),         declared(isConnected),     declared(clickFromServer),  declared(isClickFromLocation),
    declared(duration),         declared(previousServerId), declared(firstTimeLogin),  declared(numberOfServices),
    declared(darkMode),
};

} // namespace SessionKey

// The declared type of a stored key name; nullopt for a name the client does not use.
std::optional<SessionValueType> sessionKeyType(const QString &name);
