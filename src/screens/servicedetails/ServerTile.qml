import QtQuick
import TavrinVPN

// A server location as a raised card: its flag or the "No location"
// picture, its name and, in smaller type, its address, and optionally an
// arrow at the right end. The whole card is one button; a screen reader gets
// it as one element, named for its place and described by its two lines.
Item {
    id: tile
    // The screen's map for this tile: flag, image, title, subtitle, description.
    required property var location
    required property string accessibleName
    property bool showsArrow: false
    signal tapped()

    implicitHeight: 64
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.description: location.description
    Accessible.onPressAction: tile.tapped()
    Keys.onReturnPressed: tile.tapped()
    Keys.onSpacePressed: tile.tapped()

    RaisedCard {
        anchors.fill: parent
        radius: 8
        shadowColor: Styles.theme.faintShadow
        pressed: pointer.pressed

        FlagImage {
            id: flag
            objectName: tile.objectName + "Flag"
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 27
            visible: tile.location.image === "" // a missing flag shows the placeholder
            source: tile.location.flag
            Accessible.ignored: true
        }

        Image {
            objectName: tile.objectName + "NoLocation"
            anchors.centerIn: flag
            width: 27
            height: 27
            sourceSize: Qt.size(width, height)
            visible: tile.location.image !== ""
            fillMode: Image.PreserveAspectFit
            source: tile.location.image
            Accessible.ignored: true
        }

        Column {
            anchors.left: flag.right
            anchors.leftMargin: 12
            anchors.right: arrow.visible ? arrow.left : parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3

            StyledLabel {
                objectName: tile.objectName + "Title"
                width: parent.width
                elide: Text.ElideRight
                textStyle: Styles.LabelStyleBold
                text: tile.location.title
                Accessible.ignored: true
            }
            StyledLabel {
                objectName: tile.objectName + "Subtitle"
                width: parent.width
                elide: Text.ElideRight
                textStyle: Styles.LabelStyle1
                text: tile.location.subtitle
                Accessible.ignored: true
            }
        }

        Image {
            id: arrow
            objectName: tile.objectName + "Arrow"
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            sourceSize: Qt.size(width, height)
            visible: tile.showsArrow
            fillMode: Image.PreserveAspectFit
            source: Styles.theme.forwardArrow
            Accessible.ignored: true
        }
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: tile.tapped()
    }
}
