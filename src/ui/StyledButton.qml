import QtQuick
import QtQuick.Controls.Basic
import TavrinVPN

// A button drawn in one of the named button styles. The caption comes from
// `text` in `captionStyle`; `contentItem` may be replaced for icons.
Button {
    id: button
    required property var buttonStyle
    property var captionStyle: Styles.LabelStyle

    leftPadding: buttonStyle.paddingLeft
    rightPadding: buttonStyle.paddingRight
    topPadding: buttonStyle.paddingTop
    bottomPadding: buttonStyle.paddingBottom
    implicitWidth: buttonStyle.fixedWidth > 0 ? buttonStyle.fixedWidth
                                              : Math.max(buttonStyle.minimumWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: buttonStyle.fixedHeight > 0 ? buttonStyle.fixedHeight
                                                : Math.max(buttonStyle.minimumHeight, implicitContentHeight + topPadding + bottomPadding)
    Accessible.name: text
    // A screen reader's press is a click (Qt 6.4's controls leave it unhandled).
    Accessible.onPressAction: clicked()

    background: Rectangle {
        radius: button.buttonStyle.cornerRadius
        color: button.buttonStyle.background
        opacity: button.down ? 0.8 : 1
        Behavior on color { ColorAnimation { duration: App.themeAnimationMs } }
    }

    contentItem: StyledLabel {
        textStyle: button.captionStyle
        text: button.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true // the button's own name
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
