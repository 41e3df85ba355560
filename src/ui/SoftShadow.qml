import QtQuick

// A box shadow without shader effects (so it also draws with the software
// renderer): layers of translucent rounded rectangles that widen outwards,
// together as dark as `color` and as wide as half the `blurRadius` plus the
// `spread`: a spread widens the fade, so that it never ends in a hard band.
Item {
    id: shadow
    property color color
    property real offsetX
    property real offsetY
    property real blurRadius
    property real spread: 0
    property real radius: 4
    readonly property int layers: 8

    Repeater {
        model: shadow.layers
        Rectangle {
            required property int index
            readonly property real grow: (shadow.spread + shadow.blurRadius / 2) * (index + 1) / shadow.layers
            x: shadow.offsetX - grow
            y: shadow.offsetY - grow
            width: shadow.width + 2 * grow
            height: shadow.height + 2 * grow
            radius: shadow.radius + grow
            color: Qt.rgba(shadow.color.r, shadow.color.g, shadow.color.b, shadow.color.a / shadow.layers)
        }
    }
}
