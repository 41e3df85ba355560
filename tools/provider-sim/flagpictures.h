#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The flag pictures built into the simulation (SVG), each named by its file
// name without ".svg", e.g. "de".
QStringList flagPictureNames();
bool hasFlagPicture(const QString &name);

// The SVG text of the named picture; empty when there is none of that name.
QByteArray flagPicture(const QString &name);
