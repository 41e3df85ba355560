import QtQuick
import QtQuick.Controls.Basic
import TavrinVPN

// The client's single window: the navigation stack, the dialog layer above it
// and the message bar at the bottom. The window is sized, titled and shown by
// the application (C++); this file only lays out and mirrors the history.
Window {
    id: window
    required property TavrinvpnConnect root
    objectName: "mainWindow"
    color: Styles.theme.windowBackground
    Behavior on color { ColorAnimation { duration: App.themeAnimationMs } }

    // Carries no accessible role: screen readers find the window below the
    // application itself, and an item claiming to be the application would
    // make the bridge show the application inside the window, endlessly.
    Item {
        id: content
        objectName: "applicationRoot"
        anchors.fill: parent

        StackView {
            id: stack
            objectName: "navigationStack"
            anchors.fill: parent
            visible: !root.hasStartError
        }

        Item {
            id: dialogLayer
            objectName: "dialogLayer"
            anchors.fill: parent
        }

        StartErrorView {
            anchors.fill: parent
            visible: root.hasStartError
            text: root.startError
        }

        MessageBarHost {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            bar: root.messageBar
        }
    }

    Connections {
        target: root.stackMirror
        function onPushView(view) { stack.push(view) }
        // The removed entry is always the top screen, that is the current item.
        function onPopView(view) {
            if (stack.depth > 1)
                stack.pop(StackView.Immediate)
            else
                stack.clear(StackView.Immediate)
        }
        function onOpenDialog(view) { view.parent = dialogLayer }
        function onCloseDialog(view) { view.visible = false; view.parent = null }
    }
}
