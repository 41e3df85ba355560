/*
 * Gives client tests a throwaway folder to run in and tools to inspect what the client shows and
 * prints. testSettings() lays out the folder and returns paths into it. TestServices passes those
 * settings to the client and then loads the configuration, while TestProfile reaches the same
 * layout through environment variables. A session file has to be in place before the store is
 * first obtained. The item helpers walk a Qt Quick tree depth first, a parent before its children.
 */
#include "testsupport.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQuickItem>
#include <QTcpServer>

namespace {

// Makes the parent folders first, because QFile creates a file but no folder:
// "config/tavrinvpn/session.json" in an empty folder needs two levels. The full path comes back so
// that a caller can pass it straight on.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

// Lives outside ConsoleCapture because a Qt message handler is a plain function without an object,
// so all captures share this one list.
QStringList capturedLines;

void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedLines.append(message);
}

} // namespace

ClientSettings testSettings(const QTemporaryDir &dir, const QByteArray &configuration)
{
    QDir().mkpath(dir.filePath(QStringLiteral("install")));
    writeFile(dir, QStringLiteral("env"), configuration);
    ClientSettings settings;
    settings.configurationPath = dir.filePath(QStringLiteral("env"));
    settings.sessionFilePath = dir.filePath(QStringLiteral("config/tavrinvpn/session.json"));
    settings.autostartEntryPath = dir.filePath(QStringLiteral("config/autostart/tavrinvpn.desktop"));
    settings.runtimeFolder = dir.path();
    settings.openVpnInstallFolder = dir.filePath(QStringLiteral("install"));
    settings.useCredentialStore = false;
    return settings;
}

QByteArray testConfiguration()
{
    return "BASEURL=https://127.0.0.1:9\nBASEURL_API=http://127.0.0.1:9/api\n"
           "GOOGLE_AUTH_URL=http://127.0.0.1:9/google/auth\nGOOGLE_TOKEN_URL=http://127.0.0.1:9/google/token\n"
           "GOOGLE_PEOPLE_API_URL=http://127.0.0.1:9/google/\nAPPLE_SIGNIN_URL=http://127.0.0.1:9/apple\n";
}

// Listening without a port number lets the system pick a free one. The port is read while the
// server still listens; the local server then closes it on return.
quint16 closedLoopbackPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

QByteArray closedApiBase()
{
    return "http://127.0.0.1:" + QByteArray::number(closedLoopbackPort()) + "/api";
}

// The variables hold for the whole process and name paths in m_home, so the profile must outlive
// the client run that reads them.
TestProfile::TestProfile(const QByteArray &configuration, const QByteArray &store)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.path()));
    qputenv("TAVRINVPN_KEYCHAIN", "off");
    qputenv("TAVRINVPN_ENV_FILE", QFile::encodeName(writeFile(m_home, QStringLiteral("env"), configuration)));
    // Without store content there is no session file at all, rather than an empty one.
    if (!store.isEmpty())
        writeFile(m_home, QStringLiteral("config/tavrinvpn/session.json"), store);
}

namespace {

ClientSettings withPrograms(ClientSettings settings, const QString &helperSocketPath, const QString &pingProgram)
{
    settings.helperSocketPath = helperSocketPath;
    settings.pingProgram = pingProgram;
    return settings;
}

} // namespace

// The initializers rely on the declaration order in the struct: dir and urlLauncher come before
// client, which uses both, and the references after it are bound to objects client hands out.
TestServices::TestServices(SecretVault *vault, const QByteArray &configurationText, const QString &helperSocketPath,
                           const QString &pingProgram)
    : client(withPrograms(testSettings(dir, configurationText), helperSocketPath, pingProgram), {vault, &urlLauncher})
    , configuration(client.configuration())
    , session(client.session())
    , navigation(client.navigation())
    , messageBar(client.messageBar())
    , themeProvider(client.themeProvider())
    , context(client.context())
{
    client.loadConfiguration();
}

// The callback may run at once or from a later event. The lambda captures locals by reference,
// which holds because this method does not return before the callback has set `done`.
void TestServices::seed(const std::function<void(SessionStore &)> &write)
{
    bool done = false;
    session.obtain(&navigation, [&](SessionStore &store) {
        write(store);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The file only says that the token is in the vault; it does not hold the token. The id is stored
// as a string: 61 becomes "serviceid":"61".
void TestServices::storeSignedInWithTokenInKeyring(qint64 serviceId)
{
    QDir().mkpath(QFileInfo(storePath()).absolutePath());
    QFile file(storePath());
    if (file.open(QIODevice::WriteOnly))
        file.write(R"({"format":"tavrinvpn-session","version":1,"accessTokenInVault":true,"values":{"serviceid":")"
                   + QByteArray::number(serviceId) + R"("}})");
}

QString TestServices::storePath() const
{
    return dir.filePath(QStringLiteral("config/tavrinvpn/session.json"));
}

QString TestServices::tempFilePath(const QString &name) const
{
    return dir.filePath(QStringLiteral("tavrinvpn/") + name);
}

QString TestServices::installFolder() const
{
    return dir.filePath(QStringLiteral("install"));
}

// Installing a handler returns the one before it, which the destructor puts back, so nested
// captures must end in reverse order. A new capture also empties the shared list.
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

namespace {

// What a screen reader reads as one named element: a control, a menu item, an alert.
bool isControl(QAccessibleInterface *accessible)
{
    if (!accessible)
        return false;
    switch (accessible->role()) {
    case QAccessible::MenuItem:
    case QAccessible::AlertMessage:
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::Link:
    case QAccessible::ComboBox:
        return true;
    default:
        return false;
    }
}

// Whether the view left the item out of the accessible tree (Accessible.ignored):
// a screen reader never reads it, so it needs no name of its own.
bool isIgnored(const QQuickItem *item)
{
    // The attached Accessible object is a child of its item and its class is private to Qt, hence
    // the search by class name. An item without one counts as not ignored.
    for (const QObject *child : item->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child->property("ignored").toBool();
    }
    return false;
}

bool needsNames(QQuickItem *item, QAccessibleInterface *accessible)
{
    if (isIgnored(item))
        return false;
    // A prefix match also covers relatives such as QQuickTextInput. These types need names even
    // without an accessible interface; audit() then reports the name as empty.
    const QString type = QString::fromLatin1(item->metaObject()->className());
    if (type.startsWith(QLatin1String("QQuickText")) || type.startsWith(QLatin1String("QQuickImage")))
        return true;
    if (isControl(accessible))
        return true;
    if (!accessible)
        return false;
    const QAccessible::Role role = accessible->role();
    return role == QAccessible::ProgressBar || role == QAccessible::Graphic || role == QAccessible::StaticText
        || role == QAccessible::AlertMessage;
}

// A named control is one element for a screen reader: what it draws inside
// (its caption, its icon) is not looked at on its own.
void audit(QQuickItem *item, QStringList &missing)
{
    // An item is invisible when its parent is, so the whole subtree can be skipped.
    if (!item->isVisible())
        return;
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
    if (needsNames(item, accessible)) {
        const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
        if (item->objectName().isEmpty() || name.isEmpty())
            missing.append(QStringLiteral("%1 objectName='%2' accessibleName='%3'")
                               .arg(QString::fromLatin1(item->metaObject()->className()), item->objectName(), name));
    }
    // Stops here whether or not the control had its names, so a nameless button gives one line and
    // none for its caption.
    if (isControl(accessible))
        return;
    for (QQuickItem *child : item->childItems())
        audit(child, missing);
}

} // namespace

QStringList itemsWithoutNames(QQuickItem *root)
{
    QAccessible::setActive(true);
    QStringList missing;
    audit(root, missing);
    return missing;
}

// With duplicate names the first match in childItems() order wins. A null root gives null, so the
// result of a failed search can be searched again.
QQuickItem *findItem(QQuickItem *root, const QString &objectName)
{
    if (!root)
        return nullptr;
    if (root->objectName() == objectName)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    return nullptr;
}

// Succeeds only when every byte was accepted and the owner may execute the file, which starting it
// as a program requires.
bool writeScript(const QString &path, const QByteArray &script)
{
    QFile program(path);
    return program.open(QIODevice::WriteOnly | QIODevice::Truncate) && program.write(script) == script.size()
        && program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// With -x the whole process name must match, so "openvpn-other" does not count. pgrep exits with 0
// only on a match; a pgrep that cannot start also gives false.
bool anyOpenVpnRuns()
{
    QProcess pgrep;
    pgrep.setStandardOutputFile(QProcess::nullDevice());
    pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-x"), QStringLiteral("openvpn")});
    return pgrep.waitForFinished() && pgrep.exitCode() == 0;
}
