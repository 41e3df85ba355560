import QtQuick
import TavrinVPN

// The logo and a progress indicator on the theme's gradient.
Rectangle {
    id: view
    required property SplashScreen screen

    objectName: "splashScreen"
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop {
            position: 0
            color: Styles.theme.scheme.primary
            Behavior on color { ColorAnimation { duration: App.themeAnimationMs } }
        }
        GradientStop {
            position: 1
            color: Styles.theme.scheme.onPrimary
            Behavior on color { ColorAnimation { duration: App.themeAnimationMs } }
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 20

        Image {
            objectName: "splashLogo"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 100
            fillMode: Image.PreserveAspectFit
            source: Styles.logo
            Accessible.role: Accessible.Graphic
            Accessible.name: "TavrinVPN"
        }

        ProgressRing {
            objectName: "splashProgress"
            anchors.horizontalCenter: parent.horizontalCenter
            color: Styles.theme.scheme.secondary
        }
    }
}
