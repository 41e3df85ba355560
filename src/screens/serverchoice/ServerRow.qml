import QtQuick
import TavrinVPN

// One row of a server screen as a raised card: the flag (or a bundled
// picture in its place), the name in bold and under it the second line with
// the quality icon of the row's probe at its right end, then the
// Connect/Disconnect button. Only the button reacts; a screen reader hears it
// with the row's lines as its description.
Item {
    id: row
    required property int index
    required property string title
    required property string subtitle
    required property string flag
    required property string image
    required property string buttonText
    required property string description
    required property string qualityIcon
    required property string qualityName
    signal buttonClicked()

    objectName: "serverRow" + index
    implicitHeight: 68

    RaisedCard {
        anchors.fill: parent
        radius: 8
        shadowColor: Styles.theme.faintShadow

        FlagImage {
            id: flagImage
            objectName: "serverFlag" + row.index
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 27
            sourceSize: Qt.size(width, height)
            visible: row.image === ""
            source: row.flag
            Accessible.name: row.title === "" ? "Flag" : "Flag of " + row.title
        }

        Image {
            objectName: "serverNoLocation" + row.index
            anchors.centerIn: flagImage
            width: 27
            height: 27
            visible: row.image !== ""
            fillMode: Image.PreserveAspectFit
            source: row.image
            Accessible.role: Accessible.Graphic
            Accessible.name: "No location"
        }

        Column {
            anchors.left: flagImage.right
            anchors.leftMargin: 12
            anchors.right: button.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            StyledLabel {
                objectName: "serverTitle" + row.index
                width: parent.width
                visible: text !== ""
                elide: Text.ElideRight
                textFormat: Text.PlainText
                textStyle: Styles.LabelStyleBold
                text: row.title
            }

            Item {
                width: parent.width
                height: Math.max(subtitleLabel.implicitHeight, quality.height)

                StyledLabel {
                    id: subtitleLabel
                    objectName: "serverSubtitle" + row.index
                    anchors.left: parent.left
                    anchors.right: quality.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text !== ""
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    textStyle: Styles.LabelStyle1
                    text: row.subtitle
                }
                Image {
                    id: quality
                    objectName: "serverQuality" + row.index
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    sourceSize: Qt.size(width, height)
                    fillMode: Image.PreserveAspectFit
                    source: row.qualityIcon
                    Accessible.role: Accessible.Graphic
                    Accessible.name: row.qualityName
                }
            }
        }

        StyledButton {
            id: button
            objectName: "serverButton" + row.index
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            buttonStyle: Styles.buttonStyle5
            captionStyle: ({ size: 15, bold: true, underline: false, color: Styles.buttonStyle5.captionColor })
            implicitWidth: 112
            implicitHeight: 38
            text: row.buttonText
            Accessible.description: row.description
            onClicked: row.buttonClicked()
        }
    }
}
