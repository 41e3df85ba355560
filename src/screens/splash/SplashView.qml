import QtQuick
import TavrinVPN

// The logo and a progress indicator on the theme's gradient; beneath them,
// once the three seconds are over, a line while the keyring is waited for.
ThemedBackground {
    id: view
    required property SplashScreen screen

    objectName: "SplashScreen"

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 20

        Image {
            objectName: "splashLogo"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 100
            sourceSize.width: width
            fillMode: Image.PreserveAspectFit
            source: Styles.theme.logo
            Accessible.role: Accessible.Graphic
            Accessible.name: "TavrinVPN"
        }

        ProgressRing {
            objectName: "splashProgress"
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }

    // Outside the centred column, so that the logo stays where it is.
    StyledLabel {
        objectName: "splashWaitingForKeyring"
        anchors.top: column.bottom
        anchors.topMargin: 20
        anchors.horizontalCenter: parent.horizontalCenter
        visible: view.screen.waitingForKeyring
        textStyle: Styles.LabelStyle
        text: "Waiting for the keyring\u2026"
    }
}
