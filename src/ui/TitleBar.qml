import QtQuick
import QtQuick.Layouts
import TavrinVPN

// The bar at the top of a screen, in the theme's top-bar colour with the
// theme's elevation as a soft shadow under it: a back arrow at the left end
// when `showsBack`, a centred title when `title` is not empty, and the
// screen's own items (`trailing`) in a row at the right end, each at its
// implicit size and centred on the bar's middle line, and right of them the
// overflow menu's button when the screen has a `menu`. A screen that paints
// its own background under the bar makes the bar transparent and may give
// its icons a colour that suits it (`iconColor`).
Rectangle {
    id: bar
    property bool showsBack: false
    property string title
    property string titleObjectName: objectName + "Title"
    property alias trailing: trailingRow.data
    property QtObject menu: null
    property color iconColor: Styles.theme.topBarIcon
    signal backRequested()

    implicitHeight: 56
    color: Styles.theme.topBarBackground
    Behavior on color { ColorAnimation { duration: App.themeAnimationMs } }

    LineIcon {
        objectName: "backButton"
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 26
        height: 26
        visible: bar.showsBack
        path: "M15 5l-7 7 7 7"
        color: bar.iconColor
        Accessible.role: Accessible.Button
        Accessible.name: "Back"
        Accessible.onPressAction: bar.backRequested()

        MouseArea {
            anchors.fill: parent
            anchors.margins: -10
            cursorShape: Qt.PointingHandCursor
            onClicked: bar.backRequested()
        }
    }

    StyledLabel {
        objectName: bar.titleObjectName
        anchors.centerIn: parent
        visible: text !== ""
        textStyle: Styles.LabelStyle111
        // The style's light-theme ink would vanish into the dark bar: the
        // title takes the colour of the bar's icons, also where a screen
        // gives them one that suits its own background.
        color: bar.iconColor
        text: bar.title
    }

    RowLayout {
        id: trailingRow
        anchors.right: menuButton.visible ? menuButton.left : parent.right
        anchors.rightMargin: menuButton.visible ? 4 : 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
    }

    OverflowMenuButton {
        id: menuButton
        objectName: "moreMenuButton"
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        visible: bar.menu !== null
        menu: bar.menu
        iconColor: bar.iconColor
    }

    // The elevation, below the bar.
    Rectangle {
        objectName: bar.objectName + "Shadow"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.bottom
        height: Styles.theme.topBarElevation
        visible: height > 0
        gradient: Gradient {
            GradientStop { position: 0; color: Styles.theme.shadow }
            GradientStop { position: 1; color: "transparent" }
        }
    }
}
