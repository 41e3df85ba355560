#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

// The user names of the clients an OpenVPN server lists in its status file
// (written with "status-version 2"), one entry per connected client. Nothing
// when the text is not a whole status file: OpenVPN rewrites the file in
// place, so a read can meet it half written.
std::optional<QStringList> connectedUsernames(const QByteArray &statusFileText);
