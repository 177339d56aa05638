import QtQuick
import QtQuick.Controls.Fusion

// A labelled switch showing `on` and reporting the user's flip; the switch keeps following
// `on` afterwards, whatever the receiver made of the flip. Its states read at a glance in
// either scheme: on is filled with the highlight, off is an outlined track, and a disabled
// switch and its label take the fainter colours.
FormRow {
    id: row
    dimmed: !toggle.enabled
    property bool on
    property alias switchEnabled: toggle.enabled
    signal flipped(bool on)
    Switch {
        id: toggle
        objectName: row.objectName + "-toggle"
        checked: row.on
        padding: 2
        onToggled: {
            row.flipped(checked)
            checked = Qt.binding(() => row.on)
        }
        indicator: Rectangle {
            objectName: row.objectName + "-track"
            implicitWidth: 40
            implicitHeight: 22
            x: toggle.leftPadding
            y: (toggle.height - height) / 2
            radius: height / 2
            readonly property color edge: !toggle.enabled ? settings.theme.tertiary
                                        : toggle.checked ? settings.theme.highlight : settings.theme.secondary
            color: toggle.checked ? (toggle.enabled ? settings.theme.highlight : settings.theme.tertiary) : settings.theme.base
            border.color: edge
            border.width: toggle.checked ? 0 : 1.5
            Rectangle {
                objectName: row.objectName + "-knob"
                width: 16
                height: 16
                radius: 8
                y: 3
                x: toggle.checked ? parent.width - width - 3 : 3
                color: toggle.checked ? "white" : parent.edge
                Behavior on x { NumberAnimation { duration: 120 } }
            }
        }
    }
}
