#pragma once

#include "app/clientservices.h"
#include "app/urllauncher.h"

#include <QStringList>

#include <functional>
#include <QTemporaryDir>

// A configuration that names loopback addresses where nothing answers, the
// Google and Apple sign-in parties included.
QByteArray testConfiguration();

// A port on 127.0.0.1 where nothing listens: one that was just open and is
// now closed.
quint16 closedLoopbackPort();

// An API base address where nothing listens: a loopback port that was just
// open and is now closed.
QByteArray closedApiBase();

// Settings for a client whose files all live in `dir`: the configuration file
// (written with the given text), the session store, the start-at-logon entry,
// the temporary folder and the OpenVPN install folder ("install", made empty);
// the credential store is left alone.
ClientSettings testSettings(const QTemporaryDir &dir, const QByteArray &configuration = testConfiguration());

// A user profile of its own for a whole client run: XDG_CONFIG_HOME,
// XDG_RUNTIME_DIR and TAVRINVPN_ENV_FILE point into a temporary folder that
// holds the given configuration file and, if given, a session store file; the
// user's own credential store is left alone (TAVRINVPN_KEYCHAIN=off).
class TestProfile
{
public:
    explicit TestProfile(const QByteArray &configuration = testConfiguration(), const QByteArray &store = {});

    QString filePath(const QString &relative) const { return m_home.filePath(relative); }
    QString configurationPath() const { return filePath(QStringLiteral("env")); }

private:
    QTemporaryDir m_home;
};

// Records the addresses it is asked to open and hands them to `forwardTo`
// (a real browser) when a test gives one; else `opens` says whether it
// reports success.
struct RecordingUrlLauncher : UrlLauncher
{
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return forwardTo ? forwardTo->open(url) : opens;
    }
    QList<QUrl> opened;
    bool opens = true;
    UrlLauncher *forwardTo = nullptr;
};

// The client's real services for one test, wired as the client wires them
// (ClientServices): the session store, the client's temporary folder and the
// OpenVPN install folder in a temporary folder of the test, the configuration
// as given, the given stand-in for the OS credential store (or none), a
// recording URL launcher, no window. A stand-in openvpn program goes into
// `installFolder()`. OpenVPN runs through the privileged helper only when a
// helper socket is given. The latency probe runs `pingProgram` (a stand-in
// where a test needs controlled answers).
struct TestServices
{
    explicit TestServices(SecretVault *vault = nullptr, const QByteArray &configuration = testConfiguration(),
                          const QString &helperSocketPath = {}, const QString &pingProgram = QStringLiteral("ping"));

    QString storePath() const;
    // A file of the client's private temporary folder (ovpn files, auth.txt).
    QString tempFilePath(const QString &name) const;
    QString installFolder() const;
    // Writes into the session store (once it is loaded) before the test goes on.
    void seed(const std::function<void(SessionStore &)> &write);
    // Puts a session file of a user signed in to `serviceId`, whose access
    // token the keyring holds, where the store is loaded from; before the
    // store is first obtained.
    void storeSignedInWithTokenInKeyring(qint64 serviceId);

    QTemporaryDir dir;
    RecordingUrlLauncher urlLauncher;
    ClientServices client;
    Configuration &configuration;
    SessionStore &session;
    NavigationHistory &navigation;
    MessageBar &messageBar;
    ThemeProvider &themeProvider;
    AppContext &context;
};

// Collects the console lines (every Qt message) written while it lives.
class ConsoleCapture
{
public:
    ConsoleCapture();
    ~ConsoleCapture();

    QStringList lines() const;
    bool contains(const QString &line) const { return lines().contains(line); }

private:
    QtMessageHandler m_previous;
};

// Whether any process named openvpn runs (in a PRIVATE_NETWORK test: any of the test's own).
bool anyOpenVpnRuns();

// Writes an executable shell script to `path` (a stand-in for openvpn or ping).
bool writeScript(const QString &path, const QByteArray &script);

class QQuickItem;

// Every visible text, image and control under `root` that a screen reader or
// a UI test could not find: one line per item lacking an objectName or an
// accessible name.
QStringList itemsWithoutNames(QQuickItem *root);

// The first item under `root` (root included) with this objectName.
QQuickItem *findItem(QQuickItem *root, const QString &objectName);
