import QtQuick
import QtQuick.Shapes
import TavrinVPN

// A line icon drawn from SVG path data on a 24-unit grid, in any colour (the
// named styles colour field icons by theme).
Shape {
    id: icon
    property string path
    property color color
    Behavior on color { ColorAnimation { duration: App.themeAnimationMs } }

    implicitWidth: 24
    implicitHeight: 24
    Accessible.role: Accessible.Graphic

    ShapePath {
        strokeColor: icon.color
        strokeWidth: 2
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        scale: Qt.size(icon.width / 24, icon.height / 24)
        PathSvg { path: icon.path }
    }
}
