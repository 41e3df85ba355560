import QtQuick
import TavrinVPN

// Shown in place of the screens when the client cannot start (for example a
// missing configuration file): what went wrong, readable by the user.
Rectangle {
    id: view
    property string text

    objectName: "startError"
    color: Styles.theme.windowBackground

    Column {
        anchors.centerIn: parent
        width: parent.width - 80
        spacing: 16

        StyledLabel {
            objectName: "startErrorTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textStyle: Styles.LabelStyle111
            font.bold: true
            text: "TavrinVPN cannot start"
        }
        StyledLabel {
            objectName: "startErrorMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textStyle: Styles.LabelStyle
            text: view.text
        }
    }
}
