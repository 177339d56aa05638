import QtQuick
import QtQuick.Controls.Fusion

// The three hotkeys: keys, how each is bound on this desktop, and the command a desktop's own
// keyboard shortcut can run instead, with a button that copies it.
FormSection {
    title: "Hotkeys — global, work while the call has focus"
    Repeater {
        model: settings.desktop.hotkeys
        delegate: Column {
            objectName: "hotkey-" + modelData.keys
            width: parent ? parent.width : 0
            spacing: 4
            FormRow {
                label: modelData.action
                id: stateRow
                ValueLabel {
                    objectName: "hotkeyState"
                    wraps: true
                    // Whole wherever the row has room, under the label when beside it has not.
                    room: Math.max(0, stateRow.width - keysLabel.implicitWidth - 8)
                    text: modelData.state
                    color: modelData.bound ? settings.theme.secondary : settings.theme.orange
                }
                ValueLabel {
                    id: keysLabel
                    text: modelData.keys
                    font.family: "monospace"
                }
            }
            FormRow {
                label: modelData.command
                FormButton {
                    objectName: "copyHotkeyCommand"
                    text: "Copy command"
                    onClicked: settings.desktop.copyHotkeyCommand(index)
                }
            }
        }
    }
    HelpText {
        text: "Where the desktop or Quillet can't bind a hotkey, add a custom shortcut in your desktop's keyboard settings that runs its command; it reaches the running Quillet (and starts it when none runs)."
    }
}
