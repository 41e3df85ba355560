import QtQuick
import TavrinVPN

// A text drawn in one of the named text styles; colour changes of a theme
// switch animate like the rest of the window. Always plain text: names and
// messages from the backend are never read as markup.
Text {
    required property var textStyle

    textFormat: Text.PlainText
    font.pixelSize: textStyle.size
    font.bold: textStyle.bold
    font.underline: textStyle.underline
    color: textStyle.color
    Behavior on color { ColorAnimation { duration: App.themeAnimationMs } }
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
