#pragma once

#include "ui/screen.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class AppContext;

// The overflow menu at the right end of a screen's title bar: a short list of
// commands, each chosen by its text. The service commands (`menuItems`)
// serve the screens of one service (connection, servers, server list); the
// account commands (`menuItems1`) the services and settings screens.
class OverflowMenu : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screen that carries it")
    // One map per item, in order: `text` and `icon` (a picture's address).
    Q_PROPERTY(QVariantList items READ items CONSTANT)

public:
    // The service screens' commands or the account screens'.
    enum class Commands { Service, Account };

    // The menu of `owner`, which owns it.
    OverflowMenu(Commands commands, AppContext &context, Screen &owner);

    static const QStringList menuItems;
    static const QStringList menuIcons;
    static const QStringList menuItems1;

    QVariantList items() const;

    // Runs the command of the item with this text. Only the menu of the
    // screen on top of the history acts.
    Q_INVOKABLE void choose(const QString &text);

private:
    void chooseServiceCommand(const QString &text);
    void chooseAccountCommand(const QString &text);
    // Asks "Refresh Servers"; on "Yes" a new screen of `kind` takes the dialog's place.
    void confirmRefresh(Screen::Kind kind);
    void confirmLogout();

    const Commands m_commands;
    AppContext &m_context;
    Screen &m_owner;
};

// The menu of the service screens and that of the account screens, owned by `owner`.
OverflowMenu *moreMenu(AppContext &context, Screen &owner);
OverflowMenu *moreMenu1(AppContext &context, Screen &owner);
