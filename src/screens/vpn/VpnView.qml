import QtQuick
import TavrinVPN

// "My Services": a title bar with the back arrow, then a progress indicator
// while the list loads, the rows of the active services, or why the screen
// cannot proceed.
Item {
    id: view
    required property VpnScreen screen

    objectName: "VpnScreen"

    TitleBar {
        id: topBar
        objectName: "servicesTopBar"
        menu: view.screen.menu
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        showsBack: view.screen.showsBackArrow
        title: view.screen.title
        titleObjectName: "servicesTitle"
        onBackRequested: view.screen.back()
    }

    Item {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom

        ProgressRing {
            objectName: "servicesProgress"
            anchors.centerIn: parent
            width: 24
            height: 24
            lineWidth: 3
            visible: view.screen.loading
        }

        StyledLabel {
            objectName: "servicesError"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 32)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            visible: text !== ""
            textStyle: Styles.LabelStyle
            text: view.screen.errorText
        }

        ListView {
            objectName: "servicesList"
            anchors.fill: parent
            anchors.topMargin: 10
            anchors.bottomMargin: 10
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            visible: !view.screen.loading
            clip: true
            spacing: 10
            model: view.screen.rows
            delegate: ServiceRow {
                width: ListView.view.width
                onOpenRequested: view.screen.openService(index)
            }
        }
    }
}
