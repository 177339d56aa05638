import QtQuick

// Pressing the grip starts a system move of the panel; when the move ends the panel goes back
// to the top centre of its screen.
Item {
    implicitWidth: 24
    implicitHeight: 24
    Icon {
        anchors.centerIn: parent
        name: "grip"
        size: 11
        weight: 2
        color: nook.palette.tertiary
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.OpenHandCursor
        onPressed: nook.gripPressed()
    }
    NookToolTip {
        target: area
        text: "Drag to see what is behind — it goes back to the top centre when you let go"
        shown: area.containsMouse
    }
}
