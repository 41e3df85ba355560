#pragma once

#include <QHostAddress>
#include <QList>
#include <QProcessEnvironment>
#include <QStringList>

// The DNS settings a server pushed, as OpenVPN hands them to its hooks:
// foreign_option_1, foreign_option_2, ... each one pushed "dhcp-option".
struct PushedDns
{
    QList<QHostAddress> servers; // "DNS" and "DNS6", IPv4 or IPv6, in the order pushed
    QStringList searchDomains;   // "DOMAIN" and "DOMAIN-SEARCH", in the order pushed

    static PushedDns fromEnvironment(const QProcessEnvironment &environment);
};
