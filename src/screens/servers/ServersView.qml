import QtQuick
import QtQuick.Controls.Basic
import TavrinVPN

// "Servers List": a title bar with the back arrow, then a progress indicator
// while the locations load; once loaded, the search box and the locations
// (or "No Servers Found") scroll together.
Item {
    id: view
    required property ServersScreen screen

    objectName: "ServersScreen"

    TitleBar {
        id: topBar
        objectName: "serversTopBar"
        menu: view.screen.menu
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        showsBack: !view.screen.loading
        title: "Servers List"
        titleObjectName: "serversTitle"
        onBackRequested: view.screen.back()
    }

    Item {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom

        ProgressRing {
            objectName: "serversProgress"
            anchors.centerIn: parent
            width: 36
            height: 36
            visible: view.screen.loading
        }

        ServerChoiceList {
            id: list
            objectName: "serversList"
            anchors.fill: parent
            visible: !view.screen.loading
            screen: view.screen

            header: Item {
                width: list.width
                height: searchBox.height + 16

                RaisedCard {
                    id: searchBox
                    x: list.rowX
                    width: list.rowWidth
                    height: 48
                    radius: 8
                    shadowColor: Styles.theme.faintShadow

                    TextField {
                        objectName: "serverSearch"
                        anchors.fill: parent
                        leftPadding: 16
                        rightPadding: 16 + searchIcon.width + 8
                        verticalAlignment: TextInput.AlignVCenter
                        placeholderText: "Search server"
                        placeholderTextColor: Styles.LabelStyle1.color
                        color: Styles.LabelStyle.color
                        font.pixelSize: 15
                        background: null
                        selectByMouse: true
                        Accessible.name: "Search server"
                        onTextChanged: view.screen.searchText = text

                        // Inside the field, which a screen reader reads as one.
                        LineIcon {
                            id: searchIcon
                            anchors.right: parent.right
                            anchors.rightMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            width: 22
                            height: 22
                            // A magnifying glass.
                            path: "M10.5 4a6.5 6.5 0 1 0 0 13a6.5 6.5 0 1 0 0-13z M15.5 15.5L20 20"
                            color: Styles.LabelStyle1.color
                            Accessible.ignored: true
                        }
                    }
                }
            }

            footer: Item {
                width: list.width
                height: noServers.visible ? noServers.implicitHeight + 48 : 0

                StyledLabel {
                    id: noServers
                    objectName: "noServersFound"
                    anchors.centerIn: parent
                    visible: view.screen.noServersFound
                    textStyle: Styles.LabelStyleBold
                    text: "No Servers Found"
                }
            }
        }
    }
}
