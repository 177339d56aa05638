import QtQuick
import QtQuick.Controls.Fusion

// A label at the leading edge and its control at the trailing edge.
Item {
    id: row
    property string label
    default property alias content: trailing.data
    // What the trailing control may take before it would run into the label.
    readonly property real room: width - caption.implicitWidth - 16
    width: parent ? parent.width : 0
    implicitHeight: Math.max(caption.implicitHeight, trailing.implicitHeight)

    Label {
        id: caption
        text: row.label
        color: settings.theme.text
        anchors.verticalCenter: parent.verticalCenter
    }
    Row {
        id: trailing
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
    }
}
