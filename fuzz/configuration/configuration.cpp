// The configuration file (.env) as the client loads it at start. The input
// is the file's content.

#include "app/configuration.h"
#include "fuzzcheck.h"
#include "fuzztargets.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// One file, rewritten for every input.
QString writtenFile(QByteArrayView content)
{
    static const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral(".env"));
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(content.data(), content.size()) == content.size());
    return path;
}

// The keys the client reads.
constexpr const char *knownKeys[] = {ConfigKey::baseUrl,        ConfigKey::baseUrlApi,
                                     ConfigKey::googleAuthorizationUrl, ConfigKey::googleTokenUrl,
                                     ConfigKey::googlePeopleApiUrl,     ConfigKey::appleSignInUrl};

QList<std::optional<QString>> knownValues(const Configuration &configuration)
{
    QList<std::optional<QString>> values;
    for (const char *key : knownKeys)
        values.append(configuration.value(QLatin1String(key)));
    return values;
}

} // namespace

void FuzzTargets::configuration(QByteArrayView input)
{
    Configuration configuration;
    const Configuration::LoadResult result = configuration.load(writtenFile(input));
    if (!result.ok()) {
        // One line for the window and the console, and nothing half read.
        FUZZ_CHECK(!result.message.isEmpty() && !result.message.contains(u'\n'));
        FUZZ_CHECK(knownValues(configuration) == QList<std::optional<QString>>(std::size(knownKeys)));
        return;
    }
    FUZZ_CHECK(result.message.isEmpty());

    // A value is one line; written out again, quoted, it reads the same.
    QByteArray again = "# written again\n";
    for (const char *key : knownKeys) {
        const std::optional<QString> value = configuration.value(QLatin1String(key));
        if (!value)
            continue;
        FUZZ_CHECK(!value->contains(u'\n'));
        again += "export " + QByteArray(key) + "=\"" + value->toUtf8() + "\"\n";
    }
    Configuration reread;
    FUZZ_CHECK(reread.load(writtenFile(again)).ok());
    FUZZ_CHECK(knownValues(reread) == knownValues(configuration));
}
