#pragma once

#include "app/appcontext.h"
#include "app/configuration.h"
#include "app/styling.h"
#include "app/themeprovider.h"
#include "session/sessionstore.h"
#include "ui/messagebar.h"
#include "ui/navigationhistory.h"

#include <QStringList>
#include <QTemporaryDir>

// The client's real services for one test: the session store in a temporary
// folder (with the given stand-in for the OS credential store, or none), the
// configuration as given, no window.
struct TestServices
{
    explicit TestServices(SecretVault *vault = nullptr,
                          const QByteArray &configuration = "BASEURL=https://127.0.0.1:9\n"
                                                            "BASEURL_API=http://127.0.0.1:9/api\n");

    QString storePath() const;

    QTemporaryDir dir;
    Configuration configuration;
    SessionStore session;
    NavigationHistory navigation;
    MessageBar messageBar;
    ThemeProvider themeProvider;
    Styles styles;
    AppContext context;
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

class QQuickItem;

// Every visible text, image and control under `root` that a screen reader or
// a UI test could not find: one line per item lacking an objectName or an
// accessible name.
QStringList itemsWithoutNames(QQuickItem *root);

// The first item under `root` (root included) with this objectName.
QQuickItem *findItem(QQuickItem *root, const QString &objectName);
