import QtQuick
import QtQuick.Controls.Basic
import TavrinVPN

// The rows of a server screen in a list that scrolls as a whole, header and
// footer included. Each row tells the screen's rows when it is drawn and when
// its drawing goes, so that only drawn rows are probed.
ListView {
    id: list
    required property ServerChoiceScreen screen
    // Rows, header and footer share one centred column.
    readonly property real rowWidth: Math.min(560, width - 32)
    readonly property real rowX: (width - rowWidth) / 2

    model: screen.rows
    topMargin: 16
    bottomMargin: 16
    spacing: 10
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    delegate: ServerRow {
        id: row
        required property string rowKey
        // Held from the start: while the view is taken down the list may go first.
        property ServerRowModel rows: null

        x: list.rowX
        width: list.rowWidth
        onButtonClicked: list.screen.pressRow(index)
        Component.onCompleted: {
            rows = list.model
            rows.rowShown(rowKey)
        }
        Component.onDestruction: if (rows) rows.rowHidden(rowKey)
    }
}
