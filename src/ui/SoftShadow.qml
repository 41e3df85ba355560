import QtQuick
import TavrinVPN

// A box shadow without shader effects (so it also draws with the software
// renderer): layers of translucent rounded rectangles that widen outwards,
// together as dark as `color` and as wide as half the `blurRadius` plus the
// `spread`: a spread widens the fade, so that it never ends in a hard band.
// The layers are one picture (ShadowPainter), painted again only when the
// shadow changes.
Item {
    id: shadow
    property color color
    property real offsetX
    property real offsetY
    property real blurRadius
    property real spread: 0
    property real radius: 4

    ShadowPainter {
        readonly property real reach: shadow.spread + shadow.blurRadius / 2
        x: shadow.offsetX - reach
        y: shadow.offsetY - reach
        width: shadow.width + 2 * reach
        height: shadow.height + 2 * reach
        extent: reach
        cornerRadius: shadow.radius
        color: shadow.color
    }
}
