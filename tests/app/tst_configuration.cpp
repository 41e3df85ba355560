/*
 * Checks how Configuration reads a file of KEY=value lines, which error it reports for a file it
 * cannot use, and which path it takes by default. Each row of the load table becomes a file in a
 * fresh temporary directory, which is then loaded and compared by error and by both values. Two
 * further cases cover a key that an otherwise good file lacks and the environment variable that
 * replaces the default path. The cases share nothing but the process environment, which the last
 * one changes and clears again.
 */
#include "app/configuration.h"

#include <QTemporaryDir>
#include <QtTest>

class ConfigurationTest : public QObject
{
    Q_OBJECT

private slots:
    void load_data()
    {
        QTest::addColumn<QByteArray>("content"); // a null array: no file at all
        QTest::addColumn<Configuration::LoadError>("error");
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("baseUrlApi");

        QTest::newRow("both keys") << QByteArray("BASEURL=https://vpn.test\nBASEURL_API=https://api.vpn.test/v1\n")
                                   << Configuration::LoadError::None << "https://vpn.test"
                                   << "https://api.vpn.test/v1";
        // The expected values carry no quote and no carriage return, so a reader that split on the
        // line feed alone or kept the quotes would fail here.
        QTest::newRow("comments, blanks, quotes, CRLF")
            << QByteArray("# provider\r\n\r\nBASEURL=\"https://vpn.test\"\r\nexport BASEURL_API='http://127.0.0.1:8787/api'\r\n")
            << Configuration::LoadError::None << "https://vpn.test" << "http://127.0.0.1:8787/api";
        // Editors on Windows start a UTF-8 file with a byte order mark.
        QTest::newRow("byte order mark")
            << QByteArray("\xEF\xBB\xBF" "BASEURL=https://vpn.test\r\nBASEURL_API=https://api.vpn.test\r\n")
            << Configuration::LoadError::None << "https://vpn.test" << "https://api.vpn.test";
        QTest::newRow("value keeps its '='") << QByteArray("BASEURL=https://vpn.test/?a=b\nBASEURL_API=x\n")
                                             << Configuration::LoadError::None << "https://vpn.test/?a=b" << "x";
        QTest::newRow("missing file") << QByteArray() << Configuration::LoadError::FileNotFound << "" << "";
        // QByteArray("") is empty but not null, so load() does create a file of zero bytes here,
        // unlike in the row above.
        QTest::newRow("empty file") << QByteArray("") << Configuration::LoadError::EmptyFile << "" << "";
        QTest::newRow("only blanks") << QByteArray("  \n\n") << Configuration::LoadError::EmptyFile << "" << "";
        // One bad line fails the whole load: BASEURL stands correctly before it, yet load()
        // expects no value for it afterwards.
        QTest::newRow("line without '='") << QByteArray("BASEURL=https://vpn.test\nnonsense\n")
                                          << Configuration::LoadError::Malformed << "" << "";
    }

    void load()
    {
        QFETCH(QByteArray, content);
        QFETCH(Configuration::LoadError, error);
        QFETCH(QString, baseUrl);
        QFETCH(QString, baseUrlApi);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("assets/.env"));
        if (!content.isNull()) {
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("assets"))));
            // Leaving this block destroys the QFile, which flushes and closes it before the
            // configuration reads the path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }

        Configuration configuration;
        const Configuration::LoadResult result = configuration.load(path);
        QCOMPARE(result.error, error);
        if (error == Configuration::LoadError::None) {
            QVERIFY(result.message.isEmpty());
            QCOMPARE(configuration.value(QString::fromLatin1(ConfigKey::baseUrl)), baseUrl);
            QCOMPARE(configuration.value(QString::fromLatin1(ConfigKey::baseUrlApi)), baseUrlApi);
        } else {
            // The message names the file so that the user can find it.
            QVERIFY2(result.message.contains(path), qPrintable(result.message));
            QVERIFY(!configuration.value(QString::fromLatin1(ConfigKey::baseUrl)));
        }
    }

    void aMissingKeyIsAnErrorNamingIt()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral(".env")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("BASEURL_API=http://127.0.0.1:8787/api\n");
        file.close();

        Configuration configuration;
        // A file without BASEURL still loads; the gap shows only when the value is asked for.
        QVERIFY(configuration.load(file.fileName()).ok());
        QVERIFY(!configuration.value(QStringLiteral("BASEURL")).has_value());
        QVERIFY(Configuration::missingKeyMessage(QStringLiteral("BASEURL")).contains(QStringLiteral("BASEURL")));
    }

    void environmentVariableNamesTheFile()
    {
        qputenv("TAVRINVPN_ENV_FILE", "/somewhere/else/.env");
        QCOMPARE(Configuration::defaultPath(), QStringLiteral("/somewhere/else/.env"));
        // Clearing the variable lets the next check reach the fallback, which hangs on the
        // program's directory and not on the working directory.
        qunsetenv("TAVRINVPN_ENV_FILE");
        QCOMPARE(Configuration::defaultPath(),
                 QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/.env")));
    }
};

QTEST_GUILESS_MAIN(ConfigurationTest)
#include "tst_configuration.moc"
