#include "configuration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString Configuration::defaultPath()
{
    const QString overridden = qEnvironmentVariable("TAVRINVPN_ENV_FILE");
    // Returned without checking that the file exists: a mistyped override ends as FileNotFound in
    // load() instead of quietly using the shipped file.
    if (!overridden.isEmpty())
        return overridden;
    const QDir appDir(QCoreApplication::applicationDirPath());
    const QString besideExecutable = appDir.filePath(QStringLiteral("assets/.env"));
    const QString installed = appDir.filePath(QStringLiteral("../share/tavrinvpn/assets/.env"));
    // When neither file exists, the path beside the executable is returned, and the error message
    // then names it.
    if (!QFileInfo::exists(besideExecutable) && QFileInfo::exists(installed))
        return QDir::cleanPath(installed);
    return besideExecutable;
}

// One entry per line as KEY=VALUE, in UTF-8. Blank lines and lines starting with '#' are
// skipped; an optional leading "export " is accepted; a value wrapped in one
// pair of matching quotes loses them. A line with no '=' or an empty key makes
// the file malformed.
Configuration::LoadResult Configuration::load(const QString &path)
{
    m_values.clear();
    QFile file(path);
    if (!file.exists())
        return {LoadError::FileNotFound, QStringLiteral("Configuration file not found: %1").arg(path)};
    if (!file.open(QIODevice::ReadOnly))
        return {LoadError::Unreadable,
                QStringLiteral("Configuration file cannot be read: %1 (%2)").arg(path, file.errorString())};
    const QByteArray content = file.readAll();
    if (content.trimmed().isEmpty())
        return {LoadError::EmptyFile, QStringLiteral("Configuration file is empty: %1").arg(path)};

    QHash<QString, QString> values;
    QString text = QString::fromUtf8(content);
    // A byte order mark (editors on Windows write one) is no part of the first key.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1String("export ")))
            line = line.mid(7).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = eq > 0 ? line.left(eq).trimmed() : QString();
        if (key.isEmpty())
            return {LoadError::Malformed,
                    QStringLiteral("Configuration file %1, line %2: expected KEY=VALUE").arg(path).arg(i + 1)};
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
            && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        values.insert(key, value);
    }
    m_values = values;
    return {};
}

std::optional<QString> Configuration::value(const QString &key) const
{
    // A line such as KEY= is a definition: it yields an empty string, not nullopt.
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

QString Configuration::checkAddresses() const
{
    for (const char *name : {ConfigKey::baseUrl, ConfigKey::baseUrlApi})
        if (!value(QString::fromLatin1(name)))
            return missingKeyMessage(QString::fromLatin1(name));
    return {};
}

QString Configuration::missingKeyMessage(const QString &key)
{
    return QStringLiteral("The configuration file does not define %1.").arg(key);
}
