import QtQuick
import TavrinVPN

// One row of the settings: a square bar over a soft shadow with an icon, a
// label and, under it, a value when there is one; what the row adds at its
// right end (an arrow, a switch, a count) goes in as children. A row that
// `opens` something is one button for pointer, keyboard and screen reader,
// named by its label and described by its value; the others are read as
// their texts.
Item {
    id: row
    required property url icon
    required property string label
    property string value
    property bool opens: false
    default property alias extras: extrasRow.data
    signal activated()

    implicitHeight: 55

    RaisedCard {
        anchors.fill: parent
        radius: 0
        outlined: false
        shadowColor: Styles.theme.rowShadow
        shadowOffsetY: 3
        shadowBlurRadius: 7
        shadowSpread: 5
        pressed: pointer.pressed

        Image {
            id: iconImage
            objectName: row.objectName + "Icon"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 30
            sourceSize: Qt.size(width, height)
            fillMode: Image.PreserveAspectFit
            source: row.icon
            Accessible.role: Accessible.Graphic
            Accessible.name: row.label
            Accessible.ignored: true // the label says it
        }

        Column {
            anchors.left: iconImage.right
            anchors.leftMargin: 16
            anchors.right: extrasRow.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3

            StyledLabel {
                objectName: row.objectName + "Label"
                width: parent.width
                elide: Text.ElideRight
                textStyle: Styles.LabelStyle
                text: row.label
                Accessible.ignored: row.opens
            }
            StyledLabel {
                objectName: row.objectName + "Value"
                width: parent.width
                visible: text !== ""
                elide: Text.ElideRight
                maximumLineCount: 1
                textFormat: Text.PlainText
                textStyle: Styles.LabelStyle2
                text: row.value
                Accessible.ignored: row.opens
            }
        }

        Row {
            id: extrasRow
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
        }
    }

    Item {
        objectName: row.objectName + "Button"
        anchors.fill: parent
        visible: row.opens
        activeFocusOnTab: row.opens
        Accessible.role: Accessible.Button
        Accessible.name: row.label
        Accessible.description: row.value
        Accessible.onPressAction: row.activated()
        Keys.onReturnPressed: row.activated()
        Keys.onSpacePressed: row.activated()

        MouseArea {
            id: pointer
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: row.activated()
        }
    }
}
