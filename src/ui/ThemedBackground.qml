import QtQuick
import TavrinVPN

// The screens' background: a horizontal gradient from the theme's primary to
// its on-primary colour, changing with the theme like the rest of the window.
Rectangle {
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
}
