import QtQuick
import TavrinVPN

// "My Services": a title bar with the back arrow, then a progress indicator
// while the list loads, the rows of the active services, or why the screen
// cannot proceed.
Item {
    id: view
    required property VpnScreen screen

    objectName: "VpnScreen"

    Rectangle {
        id: topBar
        objectName: "servicesTopBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 56
        color: Styles.theme.topBarBackground
        Behavior on color { ColorAnimation { duration: App.themeAnimationMs } }

        // The back arrow: light on the light theme's navy bar, white in the dark theme.
        LineIcon {
            objectName: "backButton"
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            width: 26
            height: 26
            visible: view.screen.showsBackArrow
            path: "M15 5l-7 7 7 7"
            color: Styles.theme.dark ? "white" : Styles.theme.topBarForeground
            Accessible.role: Accessible.Button
            Accessible.name: "Back"
            Accessible.onPressAction: view.screen.back()

            MouseArea {
                anchors.fill: parent
                anchors.margins: -10
                cursorShape: Qt.PointingHandCursor
                onClicked: view.screen.back()
            }
        }

        StyledLabel {
            objectName: "servicesTitle"
            anchors.centerIn: parent
            visible: text !== ""
            textStyle: Styles.LabelStyle111
            text: view.screen.title
        }
    }

    // The top bar's elevation as a soft shadow under it.
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: topBar.bottom
        height: Styles.theme.topBarElevation
        visible: height > 0
        gradient: Gradient {
            GradientStop { position: 0; color: "#40000000" }
            GradientStop { position: 1; color: "transparent" }
        }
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
                cardColor: view.screen.rowColor
                arrowImage: view.screen.arrowImage
                onOpenRequested: view.screen.openService(index)
            }
        }
    }
}
