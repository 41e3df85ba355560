#include "useragent.h"

#include <QtGlobal>

QByteArray clientUserAgent()
{
#if defined(Q_OS_WIN)
    constexpr char system[] = "Windows";
#elif defined(Q_OS_MACOS)
    constexpr char system[] = "macOS";
#elif defined(Q_OS_LINUX)
    constexpr char system[] = "Linux";
#else
    constexpr char system[] = "Unix";
#endif
    return QByteArrayLiteral("TavrinVPN/" TAVRINVPN_VERSION " (") + system + ')';
}
