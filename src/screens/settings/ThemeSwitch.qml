import QtQuick
import QtQuick.Controls.Basic
import TavrinVPN

// The light/dark switch in the colours of the theme in force: on, an
// on-primary thumb over a tertiary track; off, an inverse-primary thumb over
// an on-inverse-surface track. The thumb stands out over the narrower track
// with a shadow of its own, as the colours of a track and its thumb can lie
// close together, and the track has a hairline edge.
Switch {
    id: control
    readonly property var scheme: Styles.theme.scheme

    padding: 0
    implicitWidth: indicator.implicitWidth
    implicitHeight: indicator.implicitHeight

    indicator: Item {
        implicitWidth: 40
        implicitHeight: 24
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2

        Rectangle {
            anchors.centerIn: parent
            width: 34
            height: 14
            radius: height / 2
            color: control.checked ? control.scheme.tertiary : control.scheme.onInverseSurface
            Behavior on color { ColorAnimation { duration: App.themeAnimationMs } }
            // Keeps a track as pale as the row in sight.
            border.width: 1
            border.color: Styles.theme.cardBorder
        }

        Item {
            id: thumb
            width: 20
            height: 20
            x: control.checked ? parent.width - width : 0
            anchors.verticalCenter: parent.verticalCenter
            Behavior on x { NumberAnimation { duration: App.themeAnimationMs; easing.type: Easing.OutCubic } }

            SoftShadow {
                anchors.fill: parent
                radius: width / 2
                color: Styles.theme.shadow
                offsetY: 1
                blurRadius: 3
            }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: control.checked ? control.scheme.onPrimary : control.scheme.inversePrimary
                Behavior on color { ColorAnimation { duration: App.themeAnimationMs } }
            }
        }
    }

    contentItem: Item {}
}
