#pragma once

class ConfirmationDialog;

// The logout that the confirming button of `dialog` starts: every OpenVPN run
// of the user is stopped (whether or not a tunnel is up), then `accesstoken`,
// `serverid`, `serviceid` and `isconnected` leave the session store, and the
// sign-in screen takes the place of the dialog and of every screen beneath
// it, so that nothing of the signed-out account goes on running. No backend
// request. When the stop cannot be started, the logout ends there: the error
// is on the console, the keys stay and the dialog stays open.
void logOut(ConfirmationDialog &dialog);
