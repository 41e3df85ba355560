import QtQuick
import QtQuick.Controls.Basic
import TavrinVPN

// A text field drawn with the named input decoration, in the named shadowed
// box: leading icon, hint, filled background, a bottom line when enabled, and
// an optional trailing control.
Item {
    id: field
    property alias text: input.text
    property alias echoMode: input.echoMode
    property alias inputObjectName: input.objectName
    property string hint
    property string iconPath
    property alias trailing: trailingHolder.data
    property var decoration: Styles.inputBoxDecoration
    property var box: Styles.containeBoxDecoration
    signal accepted()

    implicitWidth: 500
    implicitHeight: input.implicitHeight + 2 * decoration.contentInset

    SoftShadow {
        anchors.fill: parent
        color: field.box.shadowColor
        offsetX: field.box.shadowOffsetX
        offsetY: field.box.shadowOffsetY
        blurRadius: field.box.shadowBlurRadius
    }

    Rectangle {
        id: fill
        anchors.fill: parent
        radius: field.decoration.topCornerRadius
        color: field.decoration.filled ? field.decoration.fillColor : "transparent"
        Behavior on color { ColorAnimation { duration: App.themeAnimationMs } }
        // Only the top corners are rounded.
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: parent.radius
            color: parent.color
        }
    }

    Rectangle {
        objectName: "bottomLine"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: field.decoration.enabledBottomLineWidth
        color: field.decoration.enabledBottomLineColor
        visible: field.enabled
    }

    LineIcon {
        id: icon
        anchors { left: parent.left; leftMargin: field.decoration.contentInset; verticalCenter: parent.verticalCenter }
        width: 20
        height: 20
        path: field.iconPath
        color: field.decoration.iconColor
        Accessible.ignored: true // the field says what it is for
    }

    TextField {
        id: input
        anchors {
            left: icon.right; leftMargin: 12
            right: trailingHolder.left; rightMargin: 8
            verticalCenter: parent.verticalCenter
        }
        placeholderText: field.hint
        placeholderTextColor: field.decoration.hintColor
        color: Styles.LabelStyle.color
        font.pixelSize: 15
        background: null
        padding: 0
        selectByMouse: true
        Accessible.name: field.hint
        onAccepted: field.accepted()
    }

    Item {
        id: trailingHolder
        anchors { right: parent.right; rightMargin: field.decoration.contentInset; verticalCenter: parent.verticalCenter }
        width: childrenRect.width
        height: childrenRect.height
    }
}
