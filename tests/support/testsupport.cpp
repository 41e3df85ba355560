#include "testsupport.h"

#include <QFile>

namespace {

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

AppContext::Services servicesOf(TestServices &t)
{
    AppContext::Services services;
    services.configuration = &t.configuration;
    services.session = &t.session;
    services.navigation = &t.navigation;
    services.messageBar = &t.messageBar;
    services.themeProvider = &t.themeProvider;
    services.styles = &t.styles;
    return services;
}

QStringList capturedLines;

void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedLines.append(message);
}

} // namespace

TestServices::TestServices(SecretVault *vault, const QByteArray &configurationText)
    : session(dir.filePath(QStringLiteral("config/tavrinvpn/session.json")), vault)
    , styles(&themeProvider)
    , context(servicesOf(*this))
{
    configuration.load(writeFile(dir, QStringLiteral("env"), configurationText));
}

QString TestServices::storePath() const
{
    return dir.filePath(QStringLiteral("config/tavrinvpn/session.json"));
}

ConsoleCapture::ConsoleCapture()
    : m_previous(qInstallMessageHandler(capture))
{
    capturedLines.clear();
}

ConsoleCapture::~ConsoleCapture()
{
    qInstallMessageHandler(m_previous);
}

QStringList ConsoleCapture::lines() const
{
    return capturedLines;
}
