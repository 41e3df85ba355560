import QtQuick
import TavrinVPN

// A text drawn in one of the named text styles; colour changes of a theme
// switch animate like the rest of the window.
Text {
    required property var textStyle

    font.pixelSize: textStyle.size
    font.bold: textStyle.bold
    font.underline: textStyle.underline
    color: textStyle.color
    Behavior on color { ColorAnimation { duration: App.themeAnimationMs } }
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
