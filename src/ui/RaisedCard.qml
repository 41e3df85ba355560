import QtQuick
import TavrinVPN

// A card raised above the screen: a rounded box in the theme's card colour,
// outlined by a hairline unless `outlined` is false, over a soft shadow. What
// it holds sits on the card and fades with it to `pressedOpacity` while
// `pressed`; the shadow stays.
Item {
    id: raised
    default property alias content: card.data
    property alias color: card.color
    property alias radius: card.radius
    property bool outlined: true
    property bool pressed: false
    property real pressedOpacity: 0.8
    property color shadowColor: Styles.theme.shadow
    property real shadowOffsetY: 2
    property real shadowBlurRadius: 6
    property real shadowSpread: 0

    SoftShadow {
        anchors.fill: parent
        radius: card.radius
        color: raised.shadowColor
        offsetY: raised.shadowOffsetY
        blurRadius: raised.shadowBlurRadius
        spread: raised.shadowSpread
    }

    Rectangle {
        id: card
        anchors.fill: parent
        color: Styles.theme.cardBackground
        Behavior on color { ColorAnimation { duration: App.themeAnimationMs } }
        border.width: raised.outlined ? 1 : 0
        border.color: Styles.theme.cardBorder
        opacity: raised.pressed ? raised.pressedOpacity : 1
    }
}
