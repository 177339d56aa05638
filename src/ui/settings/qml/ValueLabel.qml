import QtQuick
import QtQuick.Controls.Fusion

// A row's value: as wide as it needs up to the room its row leaves beside the label, then
// cut short with its whole text on hover, or, for a sentence (`wraps`), wrapped there.
Label {
    id: value
    property real room: parent && parent.parent && parent.parent.room !== undefined ? parent.parent.room : 300
    property bool wraps: false
    width: Math.min(implicitWidth, room)
    elide: wraps ? Text.ElideNone : Text.ElideRight
    wrapMode: wraps ? Text.Wrap : Text.NoWrap
    color: settings.theme.secondary
    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }
    ToolTip.visible: hover.containsMouse && value.truncated
    ToolTip.text: value.text
    ToolTip.delay: 500
}
