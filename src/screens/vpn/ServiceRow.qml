import QtQuick
import TavrinVPN

// One service of the list: a raised card with the small logo, the product and
// its due date, the status badge and the arrow. Only the badge and the arrow
// react; both ask to open the service.
Item {
    id: row
    required property int index
    required property var modelData
    signal openRequested()

    objectName: "serviceRow" + index
    height: 55

    RaisedCard {
        objectName: "serviceCard" + row.index
        anchors.fill: parent
        radius: 6

        Image {
            id: logo
            objectName: "serviceLogo" + row.index
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 30
            sourceSize: Qt.size(width, height)
            fillMode: Image.PreserveAspectFit
            source: "qrc:/assets/smalllogo.png"
            Accessible.role: Accessible.Graphic
            Accessible.name: "TavrinVPN"
        }

        Column {
            anchors.left: logo.right
            anchors.leftMargin: 12
            anchors.right: badge.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            StyledLabel {
                objectName: "serviceTitle" + row.index
                width: parent.width
                elide: Text.ElideRight
                textStyle: Styles.LabelStyle1b
                text: row.modelData.productTitle
            }
            StyledLabel {
                objectName: "serviceDue" + row.index
                width: parent.width
                elide: Text.ElideRight
                textStyle: Styles.LabelStyle2
                text: row.modelData.dueText
            }
        }

        Rectangle {
            id: badge
            objectName: "serviceStatus" + row.index
            anchors.right: arrow.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 60
            height: 35
            radius: 6
            color: "transparent"
            border.width: 1
            border.color: Styles.LabelStyle.color
            Accessible.role: Accessible.Button
            Accessible.name: row.modelData.statusText
            Accessible.description: "Opens " + row.modelData.productTitle
            Accessible.onPressAction: row.openRequested()

            StyledLabel {
                objectName: "serviceStatusText" + row.index
                anchors.centerIn: parent
                textStyle: Styles.LabelStyle
                text: row.modelData.statusText
                Accessible.ignored: true // the badge's own name
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: row.openRequested()
            }
        }

        Image {
            id: arrow
            objectName: "serviceArrow" + row.index
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            sourceSize: Qt.size(width, height)
            fillMode: Image.PreserveAspectFit
            source: Styles.theme.forwardArrow
            Accessible.role: Accessible.Button
            Accessible.name: "Open " + row.modelData.productTitle
            Accessible.onPressAction: row.openRequested()

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: row.openRequested()
            }
        }
    }
}
