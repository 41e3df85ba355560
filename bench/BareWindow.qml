import QtQuick
import QtQuick.Controls.Basic

// The smallest Qt Quick Controls window, at the client's window size: the
// baseline for the client's start, memory and idle figures.
ApplicationWindow {
    width: 650
    height: 950
    visible: true
    title: "Bare window"

    Button {
        anchors.centerIn: parent
        text: "Button"
    }
}
