import QtQuick
import TavrinVPN

// The logo and a progress indicator on the theme's gradient.
ThemedBackground {
    id: view
    required property SplashScreen screen

    objectName: "SplashScreen"

    Column {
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
}
