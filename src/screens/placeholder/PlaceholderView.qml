import QtQuick
import TavrinVPN

// Names a screen that is not drawn yet, and what it was opened with.
Item {
    id: view
    required property PlaceholderScreen screen

    objectName: view.screen.kindName

    Column {
        anchors.centerIn: parent
        spacing: 8

        StyledLabel {
            objectName: "placeholderTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            textStyle: Styles.LabelStyle111
            text: view.screen.kindName
        }
        StyledLabel {
            objectName: "placeholderArgument"
            anchors.horizontalCenter: parent.horizontalCenter
            textStyle: Styles.LabelStyle1b
            visible: text !== ""
            text: view.screen.caption
        }
    }
}
