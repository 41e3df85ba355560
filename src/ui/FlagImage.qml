import QtQuick
import TavrinVPN

// A server's flag picture (an SVG from the network) in a hairline frame, with a
// neutral grey globe in its place while it loads or when it cannot be loaded
// or is refused: the engine's network access (PictureNetworkAccess) fetches
// only pictures over HTTPS, of at most 256 KiB. Its user gives it a size; the
// picture is decoded at that size.
Image {
    id: flag

    sourceSize: Qt.size(width, height)
    fillMode: Image.PreserveAspectFit
    asynchronous: true
    Accessible.role: Accessible.Graphic

    // Keeps white parts of a flag apart from a white card.
    Rectangle {
        anchors.centerIn: parent
        width: flag.paintedWidth
        height: flag.paintedHeight
        visible: flag.status === Image.Ready
        color: "transparent"
        border.width: 1
        border.color: Styles.theme.flagFrame
        Behavior on border.color { ColorAnimation { duration: App.themeAnimationMs } }
    }

    Rectangle {
        id: placeholder
        anchors.fill: parent
        radius: 4
        visible: flag.status !== Image.Ready
        color: Styles.theme.flagPlaceholderBackground
        Behavior on color { ColorAnimation { duration: App.themeAnimationMs } }

        LineIcon {
            objectName: flag.objectName + "Placeholder"
            anchors.centerIn: parent
            width: Math.min(parent.width, parent.height) - 8
            height: width
            // A globe: the outline, the equator and one meridian.
            path: "M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z M3 12h18 M12 3c-3 3.2-3 14.8 0 18c3-3.2 3-14.8 0-18z"
            color: Styles.theme.flagPlaceholderIcon
            Accessible.ignored: true // the flag itself carries the name
        }
    }
}
