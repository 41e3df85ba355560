/*
 * Logs the user out once the dialog is confirmed: OpenVPN is ended first, then the session, then
 * the history gives way to the sign-in screen.
 */
#include "logout.h"

#include "app/appcontext.h"
#include "screens/dialogs/confirmationdialog.h"
#include "screens/screenfactory.h"
#include "session/account.h"
#include "tunnel/openvpnprocesses.h"

void logOut(ConfirmationDialog &dialog)
{
    AppContext &context = dialog.context();
    // On false the session is kept and the dialog stays open.
    if (!context.openVpn()->killOpenVpn())
        return;
    dialog.withSession([&dialog, &context](SessionStore &store) {
        Account::signOut(store);
        dialog.replaceHistoryWith(createScreen(context, Screen::Kind::Login));
    });
}
