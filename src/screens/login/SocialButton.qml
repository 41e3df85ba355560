import QtQuick
import TavrinVPN

// A sign-in provider's button: its mark and its name, in the named style for
// these buttons, as wide as the window divided by 2.3.
StyledButton {
    id: button
    property url iconSource
    property real windowWidth

    buttonStyle: Styles.buttonStyle2
    implicitWidth: windowWidth * buttonStyle.widthPerWindowWidth
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 10
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 24
                sourceSize: Qt.size(width, height)
                source: button.iconSource
                Accessible.ignored: true
            }
            StyledLabel {
                anchors.verticalCenter: parent.verticalCenter
                textStyle: Styles.LabelStyle
                text: button.text
                Accessible.ignored: true // the button's own name
            }
        }
    }
}
