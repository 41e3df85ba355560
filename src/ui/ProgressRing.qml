import QtQuick
import QtQuick.Shapes
import TavrinVPN

// An indeterminate circular progress indicator: a turning arc that grows and
// shrinks. It only animates while someone can see it.
Item {
    id: ring
    readonly property bool animating: visible && Window.visibility !== Window.Hidden
                                      && Window.visibility !== Window.Minimized
    property color color: Styles.theme.scheme.secondary
    Behavior on color { ColorAnimation { duration: App.themeAnimationMs } }
    property real lineWidth: 4
    property real sweep: 60

    implicitWidth: 36
    implicitHeight: 36
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Loading"

    Shape {
        id: arc
        anchors.fill: parent
        ShapePath {
            strokeColor: ring.color
            strokeWidth: ring.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: (ring.width - ring.lineWidth) / 2
                radiusY: (ring.height - ring.lineWidth) / 2
                startAngle: -90
                sweepAngle: ring.sweep
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1400
            loops: Animation.Infinite
            running: ring.animating
        }
    }

    SequentialAnimation on sweep {
        running: ring.animating
        loops: Animation.Infinite
        NumberAnimation { from: 30; to: 270; duration: 700; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 270; to: 30; duration: 700; easing.type: Easing.InOutQuad }
    }
}
