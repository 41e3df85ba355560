import QtQuick
import QtQuick.Controls.Basic

// The bare window playing the connection screen's ripple as plain Qt Quick
// would: three rings a second apart (the first after 100 ms), each growing
// from radius 100 to 150 over 3 s while it fades from 40 % opacity, in the
// arc's blue on the light window colour, moved 30 times a second as the
// client moves them. The baseline of the client's CPU while connected.
ApplicationWindow {
    width: 650
    height: 950
    visible: true
    title: "Bare window"
    color: "#EEFDFF"

    property int clockMs: 0

    Timer {
        interval: 33
        repeat: true
        running: true
        onTriggered: clockMs = clockMs + interval >= 5100 ? clockMs + interval - 3000 : clockMs + interval
    }

    Item {
        anchors.centerIn: parent
        width: 300
        height: 300

        Repeater {
            model: 3
            Rectangle {
                required property int index
                readonly property int delayMs: 100 + index * 1000
                readonly property real age: clockMs < delayMs ? 0 : ((clockMs - delayMs) % 3000) / 3000

                anchors.fill: parent
                visible: clockMs >= delayMs
                radius: width / 2
                antialiasing: true
                color: "#1D51C9"
                scale: (100 + age * 50) / 150
                opacity: 0.4 * (1 - age)
            }
        }
    }
}
