import QtQuick
import TavrinVPN

// "Servers List" of one location: a title bar with the back arrow and a row
// for each server of the location.
Item {
    id: view
    required property ServerListScreen screen

    objectName: "ServerListScreen"

    TitleBar {
        id: topBar
        objectName: "serverListTopBar"
        menu: view.screen.menu
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        showsBack: true
        title: "Servers List"
        titleObjectName: "serverListTitle"
        onBackRequested: view.screen.back()
    }

    ServerChoiceList {
        objectName: "serverList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        screen: view.screen
    }
}
