import QtQuick
import QtQuick.Shapes
import TavrinVPN

// The theme's primary to on-primary gradient, from the top left corner to the
// bottom right one, changing with the theme like the rest of the window.
Shape {
    id: area

    ShapePath {
        strokeColor: "transparent"
        fillGradient: LinearGradient {
            x1: 0
            y1: 0
            x2: area.width
            y2: area.height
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
        startX: 0
        startY: 0
        PathLine { x: area.width; y: 0 }
        PathLine { x: area.width; y: area.height }
        PathLine { x: 0; y: area.height }
        PathLine { x: 0; y: 0 }
    }
}
