import QtQuick
import TavrinVPN

// A text that acts as a link or text button: a hand cursor over it, and a
// click (or Enter/Space for keyboard users) triggers `activated`.
StyledLabel {
    id: link
    signal activated()

    Accessible.role: Accessible.Link
    Accessible.onPressAction: link.activated()
    activeFocusOnTab: true
    Keys.onReturnPressed: link.activated()
    Keys.onSpacePressed: link.activated()

    MouseArea {
        anchors.fill: parent
        anchors.margins: -6
        cursorShape: Qt.PointingHandCursor
        onClicked: link.activated()
    }
}
