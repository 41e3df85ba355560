#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// Starts `daemon` as a dbus-daemon of the test's own with this bus
// configuration, written into `folder`; it ends when the test process does.
// The bus's address, or empty with `error` set.
QString startBusDaemon(QProcess &daemon, const QString &folder, const QByteArray &configuration, QString *error);
