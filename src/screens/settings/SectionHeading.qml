import QtQuick
import TavrinVPN

// The heading over a group of settings rows.
StyledLabel {
    textStyle: Styles.LabelStyle111
    Accessible.role: Accessible.Heading
}
