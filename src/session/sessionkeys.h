#pragma once

#include <QString>

#include <optional>

// The keys of the session store and the one value type each key is used with.
namespace SessionKey {

inline constexpr char accessToken[] = "accesstoken";
inline constexpr char email[] = "email";
inline constexpr char userId[] = "userid";
inline constexpr char serviceId[] = "serviceid";
inline constexpr char serverId[] = "serverid";
inline constexpr char isConnected[] = "isconnected";
inline constexpr char clickFromServer[] = "clickfromsever"; // sic: the stored key name
inline constexpr char isClickFromLocation[] = "isclickfromlocation";
inline constexpr char duration[] = "duration";
inline constexpr char previousServerId[] = "previousserverid";
inline constexpr char firstTimeLogin[] = "firsttimelogin";
inline constexpr char numberOfServices[] = "numberofservices";
inline constexpr char darkMode[] = "darkmode";

} // namespace SessionKey

enum class SessionValueType { Text, Integer, Flag };

// The declared type of a known key; nullopt for a key the client does not use.
std::optional<SessionValueType> sessionKeyType(const QString &key);
