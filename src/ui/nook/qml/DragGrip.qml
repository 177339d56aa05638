import QtQuick
import QtQuick.Controls

// Pressing the grip starts a system move of the panel; when the move ends the panel goes back
// to the top centre of its screen.
Item {
    implicitWidth: 18
    implicitHeight: 20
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
    ToolTip.visible: area.containsMouse
    ToolTip.delay: 500
    ToolTip.text: "Drag to move — keep dragging and switch desktops (Ctrl+arrow) to carry it along"
}
