import QtQuick
import QtQuick.Controls.Fusion

// A labelled switch showing `on` and reporting the user's flip; the switch keeps following
// `on` afterwards, whatever the receiver made of the flip.
FormRow {
    id: row
    property bool on
    property alias switchEnabled: toggle.enabled
    signal flipped(bool on)
    Switch {
        id: toggle
        objectName: row.objectName + "-toggle"
        checked: row.on
        onToggled: {
            row.flipped(checked)
            checked = Qt.binding(() => row.on)
        }
    }
}
