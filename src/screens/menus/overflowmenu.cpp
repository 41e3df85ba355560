/*
 * Builds the two title bar menus as lists of text and icon, and turns the text of a chosen item
 * back into an action. A choice counts only while the owning screen is active and on top of the
 * history; it then goes to the command set fixed at construction. The settings screen opens at
 * once, while refreshing and logging out first open a confirmation dialog and act from its
 * callback.
 */
#include "overflowmenu.h"

#include "app/appcontext.h"
#include "logout.h"
#include "screens/dialogs/confirmationdialog.h"
#include "screens/screenfactory.h"
#include "ui/navigationhistory.h"

// Positions matter: `menuIcons` follows the same order, and chooseServiceCommand compares with
// items 0, 1 and 2, so a reordering has to change all three together.
const QStringList OverflowMenu::menuItems{QStringLiteral("Setting"), QStringLiteral("Refresh Servers"),
                                          QStringLiteral("Logout")};
const QStringList OverflowMenu::menuIcons{QStringLiteral("qrc:/assets/setting.png"),
                                          QStringLiteral("qrc:/assets/refresh.png"),
                                          QStringLiteral("qrc:/assets/logout.png")};
const QStringList OverflowMenu::menuItems1{QStringLiteral("Logout"), QStringLiteral("Refresh VPN Services")};

namespace {

const QString logoutIcon = QStringLiteral("qrc:/assets/logout.png");

} // namespace

OverflowMenu::OverflowMenu(Commands commands, AppContext &context, Screen &owner)
    : QObject(&owner)
    , m_commands(commands)
    , m_context(context)
    , m_owner(owner)
{
}

OverflowMenu *moreMenu(AppContext &context, Screen &owner)
{
    return new OverflowMenu(OverflowMenu::Commands::Service, context, owner);
}

OverflowMenu *moreMenu1(AppContext &context, Screen &owner)
{
    return new OverflowMenu(OverflowMenu::Commands::Account, context, owner);
}

QVariantList OverflowMenu::items() const
{
    const QStringList &texts = m_commands == Commands::Service ? menuItems : menuItems1;
    QVariantList items;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // The service menu's icons go by position; every account item shows the logout picture.
        const QString icon = m_commands == Commands::Service ? menuIcons.value(i) : logoutIcon;
        items.append(QVariantMap{{QStringLiteral("text"), texts.at(i)}, {QStringLiteral("icon"), icon}});
    }
    return items;
}

void OverflowMenu::choose(const QString &text)
{
    // A second quick press finds the screen or dialog of the first one on top and ends here, so
    // nothing is opened twice.
    if (!m_owner.isActive() || m_context.navigation()->top() != &m_owner)
        return;
    if (m_commands == Commands::Service)
        chooseServiceCommand(text);
    else
        chooseAccountCommand(text);
}

void OverflowMenu::chooseServiceCommand(const QString &text)
{
    if (text == menuItems.at(0))
        m_context.navigation()->push(createScreen(m_context, Screen::Kind::Setting));
    else if (text == menuItems.at(1))
        confirmRefresh(Screen::Kind::Servers);
    else if (text == menuItems.at(2))
        confirmLogout();
}

void OverflowMenu::chooseAccountCommand(const QString &text)
{
    // Any text other than "Logout" leads to the refresh, whereas the service menu ignores a text
    // it does not know.
    if (text == menuItems1.at(0))
        confirmLogout();
    else
        confirmRefresh(Screen::Kind::Vpn);
}

void OverflowMenu::confirmRefresh(Screen::Kind kind)
{
    // The callback holds the context and the kind, not `this`: it runs when the dialog is
    // answered, and the menu is deleted together with its owner.
    AppContext &context = m_context;
    // The same title whichever list is refreshed.
    ConfirmationDialog::open(context,
                             {QStringLiteral("Refresh Servers"), QStringLiteral("Are you sure want to do it?"),
                              QStringLiteral("Cancel"), QStringLiteral("Yes")},
                             [&context, kind](ConfirmationDialog &dialog) {
        dialog.replaceWith(createScreen(context, kind));
    });
}

void OverflowMenu::confirmLogout()
{
    ConfirmationDialog::open(m_context,
                             {QStringLiteral("Logout"), QStringLiteral("Are you sure you want to logout?"),
                              QStringLiteral("Cancel"), QStringLiteral("Logout")},
                             [](ConfirmationDialog &dialog) { logOut(dialog); });
}
