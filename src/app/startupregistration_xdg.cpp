#include "startupregistration.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtDebug>

namespace {

// Exec arguments are quoted as the desktop entry format asks: inside double
// quotes, '"', '`', '$' and '\' are escaped with a backslash; then the value
// itself escapes every backslash once more and writes a line feed or carriage
// return as "\n" or "\r" (a raw one would end the entry's line), and '%' is
// doubled for the field codes.
QString quotedExecArgument(const QString &argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    quoted.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    return quoted;
}

} // namespace

QString StartupRegistration::defaultEntryPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart/tavrinvpn.desktop"));
}

QByteArray StartupRegistration::autostartEntry(const QString &executablePath)
{
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=TavrinVPN\n"
                                         "Comment=Start TavrinVPN at logon\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(quotedExecArgument(executablePath));
    return entry.toUtf8();
}

void StartupRegistration::addToStartup(const QString &path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qWarning().noquote() << "Failed to open autostart folder. Error:" << QFileInfo(path).absolutePath();
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "Failed to open autostart entry. Error:" << file.errorString();
        return;
    }
    file.write(autostartEntry(QCoreApplication::applicationFilePath()));
    if (!file.commit()) {
        qWarning().noquote() << "Failed to write autostart entry. Error:" << file.errorString();
        return;
    }
    qInfo().noquote() << "App added to startup.";
}
