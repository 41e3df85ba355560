import QtQuick
import QtQuick.Controls.Basic
import TavrinVPN

// The "more" button of a title bar and the menu it opens below itself. The
// items come from the screen's menu object (`items`: text and icon of each);
// choosing one hands its text to the menu's `choose`.
Item {
    id: control
    required property QtObject menu
    property color iconColor: Styles.theme.topBarIcon

    implicitWidth: 40
    implicitHeight: 40
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: "More options"
    Accessible.onPressAction: control.openMenu()
    Keys.onReturnPressed: control.openMenu()
    Keys.onSpacePressed: control.openMenu()

    // The menu is made the first time it opens: most screens are seen, and
    // left, without it.
    function openMenu() {
        menuLoader.active = true
        menuLoader.item.open()
    }

    // Three dots, one above the other.
    Column {
        anchors.centerIn: parent
        spacing: 3
        Repeater {
            model: 3
            Rectangle {
                width: 4
                height: 4
                radius: 2
                color: control.iconColor
                Accessible.ignored: true
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: control.openMenu()
    }

    Loader {
        id: menuLoader
        active: false
        sourceComponent: Menu {
            id: popup
            objectName: "overflowMenu"
            parent: control
            x: control.width - width
            y: control.height
            topPadding: 6
            bottomPadding: 6

            background: Rectangle {
                implicitWidth: 210
                radius: 4
                color: Styles.theme.menuBackground
            }

            Instantiator {
                model: control.menu ? control.menu.items : []
                delegate: MenuItem {
                    id: item
                    required property var modelData
                    required property int index

                    objectName: "overflowMenuItem" + index
                    text: modelData.text
                    Accessible.name: text
                    // A screen reader's press chooses the item (Qt 6.4's menus leave it unhandled).
                    Accessible.onPressAction: {
                        popup.close()
                        control.menu.choose(item.text)
                    }
                    implicitHeight: 48
                    leftPadding: 16
                    rightPadding: 16
                    onTriggered: control.menu.choose(modelData.text)

                    background: Rectangle {
                        color: Styles.theme.menuText
                        opacity: item.down ? 0.16 : item.highlighted ? 0.08 : 0
                    }
                    contentItem: Row {
                        spacing: 10
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 20
                            height: 20
                            sourceSize: Qt.size(width, height)
                            source: item.modelData.icon
                            Accessible.ignored: true
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: item.text
                            textFormat: Text.PlainText
                            font.pixelSize: 15
                            color: Styles.theme.menuText
                            Accessible.ignored: true // the item's own name
                        }
                    }
                }
                onObjectAdded: (index, object) => popup.insertItem(index, object)
                onObjectRemoved: (index, object) => popup.removeItem(object)
            }
        }
    }
}
