import QtQuick
import QtQuick.Controls.Basic
import TavrinVPN

// A confirmation dialog: a card with the title, the message and two buttons
// with red captions, over the dimmed window. A click beside the card or
// Escape answers "Cancel".
FocusScope {
    id: view
    required property ConfirmationDialog screen

    objectName: "ConfirmationDialog"
    anchors.fill: parent
    // Keys go to the dialog as soon as it is shown over the screens.
    onParentChanged: if (parent) forceActiveFocus()
    Keys.onEscapePressed: view.screen.cancel()

    component ActionButton: Button {
        id: action
        flat: true
        leftPadding: 12
        rightPadding: 12
        Accessible.name: text
        // A screen reader's press is a click (Qt 6.4's controls leave it unhandled).
        Accessible.onPressAction: clicked()
        background: Rectangle {
            radius: 18
            color: Styles.theme.dialogActionText
            opacity: action.down ? 0.16 : action.hovered || action.visualFocus ? 0.08 : 0
        }
        contentItem: Text {
            text: action.text
            textFormat: Text.PlainText // the asker's words, drawn as they are
            font.pixelSize: 15
            font.bold: true
            color: Styles.theme.dialogActionText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Accessible.ignored: true // the button's own name
        }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }

    Rectangle {
        objectName: "dialogScrim"
        anchors.fill: parent
        color: Styles.theme.dialogScrim
        Accessible.ignored: true

        MouseArea {
            anchors.fill: parent
            onClicked: view.screen.cancel()
        }
    }

    Rectangle {
        id: card
        objectName: "dialogCard"
        anchors.centerIn: parent
        width: Math.min(340, view.width - 48)
        height: content.implicitHeight + 2 * content.y
        radius: 20
        color: Styles.theme.dialogBackground
        Accessible.role: Accessible.Dialog
        Accessible.name: view.screen.title
        Accessible.description: view.screen.message

        // Presses on the card stay on it.
        MouseArea { anchors.fill: parent }

        Column {
            id: content
            x: 24
            y: 22
            width: parent.width - 2 * x
            spacing: 14

            StyledLabel {
                objectName: "dialogTitle"
                width: parent.width
                wrapMode: Text.Wrap
                textStyle: Styles.LabelStyleDialog
                text: view.screen.title
            }
            StyledLabel {
                objectName: "dialogMessage"
                width: parent.width
                wrapMode: Text.Wrap
                textStyle: Styles.LabelStyleDialog
                text: view.screen.message
            }
            Row {
                anchors.right: parent.right
                spacing: 8

                ActionButton {
                    objectName: "dialogCancel"
                    text: view.screen.cancelText
                    onClicked: view.screen.cancel()
                }
                ActionButton {
                    objectName: "dialogConfirm"
                    text: view.screen.confirmText
                    focus: true
                    onClicked: view.screen.confirm()
                }
            }
        }
    }
}
