import QtQuick
import QtQuick.Controls.Fusion

// A label at the leading edge and its control at the trailing edge. A control too wide for
// the room beside its label goes under the label instead, so the two never overlap; value
// texts keep within `room` (ValueLabel elides them, whole on hover).
Item {
    id: row
    property string label
    property bool dimmed: false
    default property alias content: trailing.data
    // What the trailing part may take beside the label.
    readonly property real room: Math.max(0, width - caption.implicitWidth - 16)
    readonly property bool stacked: trailing.implicitWidth > room + 0.5
    width: parent ? parent.width : 0
    implicitHeight: stacked ? caption.implicitHeight + 4 + trailing.implicitHeight
                            : Math.max(caption.implicitHeight, trailing.implicitHeight)

    Label {
        id: caption
        objectName: "rowLabel"
        text: row.label
        color: row.dimmed ? settings.theme.secondary : settings.theme.text
        y: row.stacked ? 0 : (row.height - height) / 2
    }
    Row {
        id: trailing
        objectName: "rowValue"
        anchors.right: parent.right
        y: row.stacked ? caption.implicitHeight + 4 : (row.height - height) / 2
        spacing: 8
    }
}
