/*
 * Writes the quoted path of the running executable under the current user's Run key, which Windows
 * reads at logon. Failures are logged and not reported to the caller.
 */
#include "startupregistration.h"

#include <QCoreApplication>
#include <QDir>
#include <QtDebug>

#include <windows.h>

QString StartupRegistration::defaultEntryPath()
{
    return {};
}

// The registry value takes the place of an entry file: `entryPath` is not used.
void StartupRegistration::addToStartup(const QString &)
{
    // The quotes keep a path with spaces, such as one under Program Files, together as one program
    // name.
    const std::wstring data = (QLatin1Char('"') + QDir::toNativeSeparators(QCoreApplication::applicationFilePath())
                               + QLatin1Char('"'))
                                  .toStdWString();
    HKEY key = nullptr;
    // Opens the key with no more access than writing a value needs.
    LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                                KEY_SET_VALUE, &key);
    if (status != ERROR_SUCCESS) {
        qWarning().noquote() << "Failed to open registry key. Error:" << status;
        return;
    }
    // The size includes the terminating NUL, in bytes.
    const DWORD size = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    // An existing value of this name is overwritten, so repeated starts leave a single entry.
    status = RegSetValueExW(key, L"TavrinVPN", 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()), size);
    if (status != ERROR_SUCCESS)
        qWarning().noquote() << "Failed to set registry value. Error:" << status;
    else
        qInfo().noquote() << "App added to startup.";
    // Reached whether or not the write succeeded; the early return above has no open key to close.
    RegCloseKey(key);
}
