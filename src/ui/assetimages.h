#pragma once

#include <QUrl>

class QQmlEngine;

// The client's own pictures, qrc:/assets/<name>.png, as the views of `engine`
// load them: read as PNG and decoded at the size an Image asks for with its
// sourceSize (times the screen's pixel ratio), the whole picture when it asks
// for none. An Image keeps its qrc:/assets/ source; only the loading goes
// through the engine's image provider "assets".
//
// Why not Qt's own loading: the assets are rendered at four times their size
// for dense screens, and Qt's image reader, given a PNG, first loads every
// image-format plugin on the machine to ask whether one of them reads it
// (GIF, JPEG, TIFF, WebP, ... and their libraries), a few milliseconds before
// the splash's first frame and over a megabyte for the whole run. Before the
// engine loads anything.
namespace AssetImages {
void installOn(QQmlEngine &engine);

// Where a view loads `url` from: image://assets/<name>.png for
// qrc:/assets/<name>.png, any other address as it is.
QUrl loadedFrom(const QUrl &url);
} // namespace AssetImages
