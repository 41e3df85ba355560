import QtQuick

// A box shadow without shader effects (so it also draws with the software
// renderer): layers of translucent rounded rectangles that widen outwards,
// together as dark as `color` and as wide as `blurRadius`.
Item {
    id: shadow
    property color color
    property real offsetX
    property real offsetY
    property real blurRadius
    property real radius: 4
    readonly property int layers: 8

    Repeater {
        model: shadow.layers
        Rectangle {
            required property int index
            readonly property real spread: shadow.blurRadius / 2 * (index + 1) / shadow.layers
            x: shadow.offsetX - spread
            y: shadow.offsetY - spread
            width: shadow.width + 2 * spread
            height: shadow.height + 2 * spread
            radius: shadow.radius + spread
            color: Qt.rgba(shadow.color.r, shadow.color.g, shadow.color.b, shadow.color.a / shadow.layers)
        }
    }
}
