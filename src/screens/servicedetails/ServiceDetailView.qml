import QtQuick
import QtQuick.Controls.Basic
import TavrinVPN

// The connection screen: a title bar, then a scrolling column with the logo,
// the connected time, the round connect button with its arc and ripple, the
// current server, and the Recent and Smart Location tiles. While the service
// loads only a progress indicator shows.
Item {
    id: view
    required property ServiceDetailScreen screen

    objectName: "ServiceDetailScreen"

    // Animations run only while someone can see them: the window is shown and
    // this screen is not covered by another one.
    readonly property bool seen: visible && Window.visibility !== Window.Hidden
                                 && Window.visibility !== Window.Minimized
                                 && (StackView.view === null || StackView.status === StackView.Active)
    readonly property real buttonSize: 180
    readonly property real rippleOuterRadius: 150

    // The connecting arc's turn, from 0 to 1 every 3 seconds.
    property real connectingProgress: 0

    // The ripple's clock: milliseconds of ripple shown so far. It ticks 30
    // times a second; a slow ripple looks the same as at the display's rate
    // and costs half the drawing.
    property int rippleClockMs: 0

    Timer {
        interval: 33
        repeat: true
        running: view.seen
        // Once every ring has started, the clock stays within one more period
        // (the rings repeat every 3000 ms), so it never runs over.
        onTriggered: {
            const next = view.rippleClockMs + interval
            view.rippleClockMs = next >= 5100 ? next - 3000 : next
        }
    }

    NumberAnimation {
        target: view
        property: "connectingProgress"
        from: 0
        to: 1
        duration: 3000
        loops: Animation.Infinite
        running: view.screen.connecting && view.seen
    }

    TitleBar {
        id: topBar
        objectName: "serviceDetailTopBar"
        menu: view.screen.menu
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
    }

    Item {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom

        ProgressRing {
            objectName: "serviceDetailProgress"
            anchors.centerIn: parent
            width: 36
            height: 36
            visible: view.screen.loading
        }

        Flickable {
            objectName: "serviceDetailBody"
            anchors.fill: parent
            visible: !view.screen.loading
            contentHeight: column.implicitHeight + 2 * column.y
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: column
                y: 24
                width: Math.min(500, view.width - 40)
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 14

                Image {
                    objectName: "serviceDetailLogo"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 64
                    height: 74
                    sourceSize: Qt.size(width, height)
                    fillMode: Image.PreserveAspectFit
                    source: Styles.theme.logo
                    Accessible.role: Accessible.Graphic
                    Accessible.name: "TavrinVPN"
                }

                Column {
                    width: parent.width
                    spacing: 12
                    bottomPadding: 10
                    visible: view.screen.problemText !== ""

                    StyledLabel {
                        objectName: "serviceDetailProblem"
                        width: parent.width
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        textStyle: Styles.LabelStyleBold
                        text: view.screen.problemText
                    }
                    StyledButton {
                        objectName: "retryLoad"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: view.screen.canRetry
                        buttonStyle: Styles.buttonStyle4
                        text: "Retry"
                        onClicked: view.screen.retryLoad()
                    }
                    StyledButton {
                        objectName: "openServices"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: !view.screen.canRetry
                        buttonStyle: Styles.buttonStyle4
                        text: "My Services"
                        onClicked: view.screen.openServices()
                    }
                }

                Column {
                    width: parent.width
                    spacing: 2

                    StyledLabel {
                        objectName: "connectedTimeLabel"
                        anchors.horizontalCenter: parent.horizontalCenter
                        textStyle: Styles.LabelStyle
                        text: "Connected Time"
                    }
                    StyledLabel {
                        objectName: "connectedTime"
                        anchors.horizontalCenter: parent.horizontalCenter
                        textStyle: Styles.LabelStyleBold
                        font.pixelSize: Styles.theme.displayLargeSize
                        // Laid out anew each second only while someone can
                        // see it; it catches up the moment it shows again.
                        Binding on text {
                            value: view.screen.elapsedText
                            when: view.seen
                            restoreMode: Binding.RestoreNone
                        }
                    }
                }

                // The connect button inside its ripple; the whole disc of the
                // ripple takes the tap.
                Item {
                    id: connectArea
                    objectName: "connectButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 2 * view.rippleOuterRadius
                    height: width
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: view.screen.statusText
                    Accessible.onPressAction: view.screen.tapConnectButton()
                    Keys.onReturnPressed: view.screen.tapConnectButton()
                    Keys.onSpacePressed: view.screen.tapConnectButton()

                    // Three rings, a second apart, each growing from the
                    // screen's start radius to the rim of the area and fading
                    // on the way; the first one starts after 100 ms. Each is a
                    // disc of the area's full size scaled down, never up: the
                    // software renderer scales its picture of a round
                    // rectangle without smoothing, so an enlarged disc shows
                    // stepped edges.
                    Repeater {
                        model: 3
                        Rectangle {
                            id: ring
                            required property int index
                            readonly property int delayMs: 100 + index * 1000
                            readonly property real age: view.rippleClockMs < delayMs
                                                        ? 0 : ((view.rippleClockMs - delayMs) % 3000) / 3000
                            readonly property real startRadius: view.screen.rippleStartRadius

                            objectName: "rippleRing" + index
                            anchors.fill: parent
                            visible: view.rippleClockMs >= delayMs
                            radius: width / 2
                            antialiasing: true
                            color: Styles.theme.connectRipple
                            scale: (startRadius + age * (view.rippleOuterRadius - startRadius)) / view.rippleOuterRadius
                            opacity: 0.4 * (1 - age)
                        }
                    }

                    RaisedCard {
                        anchors.centerIn: parent
                        width: view.buttonSize
                        height: view.buttonSize
                        radius: width / 2
                        outlined: false
                        shadowOffsetY: 3
                        shadowBlurRadius: 10
                        pressed: connectPointer.pressed
                        pressedOpacity: 0.85

                        CircularBorderPainter {
                            objectName: "connectArc"
                            anchors.fill: parent
                            progress: view.screen.connecting ? view.connectingProgress : 1
                        }

                        Column {
                            anchors.centerIn: parent
                            spacing: 8

                            Image {
                                objectName: "connectIcon"
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 64
                                height: 64
                                sourceSize: Qt.size(width, height)
                                fillMode: Image.PreserveAspectFit
                                source: Styles.theme.connectIcon
                                Accessible.ignored: true
                            }
                            StyledLabel {
                                objectName: "connectStatus"
                                anchors.horizontalCenter: parent.horizontalCenter
                                textStyle: Styles.LabelStyleBold
                                text: view.screen.statusText
                                Accessible.ignored: true // the button's own name
                            }
                        }
                    }

                    MouseArea {
                        id: connectPointer
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: view.screen.tapConnectButton()
                        containmentMask: QtObject {
                            function contains(point: point): bool {
                                const dx = point.x - view.rippleOuterRadius
                                const dy = point.y - view.rippleOuterRadius
                                return dx * dx + dy * dy <= view.rippleOuterRadius * view.rippleOuterRadius
                            }
                        }
                    }
                }

                ServerTile {
                    objectName: "currentServer"
                    width: parent.width
                    location: view.screen.currentTile
                    accessibleName: "Choose a server"
                    showsArrow: true
                    onTapped: view.screen.tapCurrentServer()
                }

                // Two labels side by side, and below them the two tiles.
                Grid {
                    id: locations
                    readonly property real cellWidth: (width - columnSpacing) / 2

                    width: parent.width
                    columns: 2
                    columnSpacing: 16
                    rowSpacing: 8

                    StyledLabel {
                        objectName: "recentLocationLabel"
                        width: locations.cellWidth
                        textStyle: Styles.LabelStyleBold
                        text: "Recent Location"
                    }
                    StyledLabel {
                        objectName: "smartLocationLabel"
                        width: locations.cellWidth
                        textStyle: Styles.LabelStyleBold
                        text: "Smart Location"
                    }
                    ServerTile {
                        objectName: "recentLocation"
                        width: locations.cellWidth
                        location: view.screen.recentTile
                        accessibleName: "Recent Location"
                        onTapped: view.screen.tapRecentLocation()
                    }
                    ServerTile {
                        objectName: "smartLocation"
                        width: locations.cellWidth
                        location: view.screen.smartTile
                        accessibleName: "Smart Location"
                        onTapped: view.screen.tapSmartLocation()
                    }
                }
            }
        }
    }
}
