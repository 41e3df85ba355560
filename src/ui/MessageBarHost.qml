import QtQuick
import TavrinVPN

// Shows the message bar's current message at the bottom of the window.
Rectangle {
    id: host
    required property MessageBar bar

    objectName: "messageBar"
    height: label.implicitHeight + 28
    color: Styles.theme.messageBarBackground
    opacity: bar.shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 150 } }
    Accessible.role: Accessible.AlertMessage
    Accessible.name: bar.text

    Text {
        id: label
        objectName: "messageBarText"
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        text: host.bar.text
        textFormat: Text.PlainText // messages may come from the backend
        color: Styles.theme.messageBarText
        font.pixelSize: 15
        wrapMode: Text.Wrap
        Accessible.ignored: true
    }
}
