#pragma once

#include <QProcessEnvironment>

// The helper run by OpenVPN (as root, with OpenVPN's environment) as its
// route-up and route-pre-down command.
//
// route-up: routes 2000::/3 into the tunnel when the tunnel carries the IPv4
// default route but not IPv6 to the world (its IPv6 routes decide, not
// whether it has an IPv6 address), and puts the pushed DNS servers
// and domains on the tunnel's link in systemd-resolved ("~." as well when it
// carries the default route). route-pre-down: takes both off again.
//
// Prints one line for each thing done or not done; OpenVPN shows them in its
// output. Without systemd-resolved the tunnel keeps the system's DNS: one line
// says so, and that is no failure. Any other failure of route-up makes the
// exit status 1, which OpenVPN 2.6 reports as a warning ("Failed running
// command (--route-up)") and goes on with the tunnel. route-pre-down always
// exits with 0: OpenVPN treats its failure as fatal, which would turn a
// reconnect into the end of the tunnel.
int runOpenVpnHook(const QProcessEnvironment &environment);
