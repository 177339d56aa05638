import QtQuick
import QtQuick.Controls.Fusion

// The Bank tab: which interview's bank is active, where the loaded bank came from, and what
// needs attention (lint, chronically dropped beats, captured questions). The three lists are
// snapshots taken when the tab appears and after "Reload" and "Clear"; the picker and the
// loaded-bank rows follow the controller live.
Column {
    id: tab
    objectName: "bankTab"
    width: parent ? parent.width : 0

    Component.onCompleted: settings.refreshBank()
    Connections {
        target: settings
        function onAppeared() { settings.refreshBank() }
    }

    FormSection {
        title: "Interview"
        FormRow {
            label: "Active interview"
            ChoicePicker {
                objectName: "interviewPicker"
                model: settings.interviewChoices
                selected: session.activeInterviewID
                onChosen: value => session.activeInterviewID = value
            }
        }
        HelpText {
            objectName: "interviewCaption"
            text: "Per-interview banks live in " + settings.productFolder + "/banks. Manage them from Claude, or any other MCP client, through Quillet's MCP server; pushes appear here live."
        }
        FormRow {
            objectName: "registerRow"
            label: "Register with Claude"
            FormButton {
                objectName: "copyCommandButton"
                text: "Copy command"
                onClicked: settings.copyRegisterCommand()
            }
        }
        CodeText {
            objectName: "registerCommandText"
            text: settings.registerCommand
        }
        FormRow {
            objectName: "mcpConfigRow"
            label: "Other MCP clients"
            FormButton {
                objectName: "copyConfigButton"
                text: "Copy configuration"
                onClicked: settings.copyMcpClientConfig()
            }
        }
        CodeText {
            objectName: "mcpConfigText"
            text: settings.mcpClientConfig
        }
    }

    FormSection {
        title: "Loaded bank"
        FormRow {
            label: "Source"
            ValueLabel { objectName: "sourceText"; text: settings.sourceText; wraps: true }
        }
        FormRow {
            label: "Answers"
            ValueLabel { objectName: "answerCountText"; text: settings.answerCount }
        }
        FormRow {
            label: "Beats"
            ValueLabel { objectName: "beatCountText"; text: settings.beatCount }
        }
    }

    FormSection {
        title: "Lint — the bank has no compiler, so this is it"
        Row {
            objectName: "noLintIssues"
            visible: settings.lintIssues.length === 0
            spacing: 6
            StatusIcon { kind: "fine"; anchors.verticalCenter: parent.verticalCenter }
            Label { text: "No issues"; color: settings.theme.green }
        }
        Repeater {
            model: settings.lintIssues
            delegate: Row {
                objectName: "lintRow"
                readonly property string severity: modelData.severity
                readonly property string answerID: modelData.answerID
                readonly property string message: modelData.message
                width: parent.width
                spacing: 8
                StatusIcon {
                    y: 2
                    kind: modelData.severity
                }
                Column {
                    width: parent.width - 20
                    spacing: 1
                    Label {
                        text: modelData.answerID
                        font.pixelSize: Math.max(12, settings.bodyPixelSize - 1)
                        color: settings.theme.tertiary
                    }
                    Label {
                        width: parent.width
                        text: modelData.message
                        wrapMode: Text.WordWrap
                        color: settings.theme.text
                    }
                }
            }
        }
    }

    FormSection {
        title: "Chronically dropped beats — across all logged sessions"
        HelpText {
            objectName: "noChronic"
            visible: settings.chronicBeats.length === 0
            text: "Nothing chronic yet. Rehearse a few times and this becomes your drill list."
        }
        Repeater {
            model: settings.chronicBeats
            delegate: Column {
                objectName: "chronicRow"
                readonly property string beatText: modelData.beatText
                readonly property string detail: modelData.detail
                width: parent.width
                spacing: 1
                Label {
                    width: parent.width
                    text: modelData.beatText
                    wrapMode: Text.WordWrap
                    color: settings.theme.orange
                }
                Label {
                    text: modelData.detail
                    font.pixelSize: Math.max(12, settings.bodyPixelSize - 1)
                    color: settings.theme.tertiary
                }
            }
        }
    }

    FormSection {
        title: "Progress — beats said each time an answer came up"
        visible: settings.answerProgress.length > 0
        Repeater {
            model: settings.answerProgress
            delegate: Row {
                objectName: "progressRow"
                readonly property string question: modelData.question
                readonly property var coverage: modelData.coverage
                width: parent.width
                spacing: 10
                Sparkline {
                    objectName: "progressSparkline"
                    anchors.verticalCenter: parent.verticalCenter
                    values: modelData.coverage
                    lineColor: settings.theme.green
                }
                Column {
                    width: parent.width - 106
                    spacing: 1
                    Label {
                        width: parent.width
                        text: modelData.question
                        wrapMode: Text.WordWrap
                        color: settings.theme.text
                    }
                    Label {
                        text: modelData.detail
                        font.pixelSize: Math.max(12, settings.bodyPixelSize - 1)
                        color: settings.theme.tertiary
                    }
                }
            }
        }
    }

    FormSection {
        title: "Asked in words your cues missed"
        visible: settings.missedWordings.length > 0
        Repeater {
            model: settings.missedWordings
            delegate: Column {
                objectName: "missedWordingRow"
                readonly property string text: modelData.text
                readonly property string detail: modelData.detail
                width: parent.width
                spacing: 1
                Label {
                    width: parent.width
                    text: modelData.text
                    wrapMode: Text.WordWrap
                    color: settings.theme.text
                }
                Label {
                    width: parent.width
                    text: modelData.detail
                    wrapMode: Text.WordWrap
                    font.pixelSize: Math.max(12, settings.bodyPixelSize - 1)
                    color: settings.theme.tertiary
                }
            }
        }
    }

    FormSection {
        title: "Unprepped questions — captured with Ctrl+Shift+Q"
        HelpText {
            objectName: "noUnprepped"
            visible: settings.unprepped.length === 0
            text: "None captured. Mid-call, Ctrl+Shift+Q files the last interviewer question here."
        }
        Repeater {
            model: settings.unprepped
            delegate: Column {
                objectName: "unpreppedRow"
                readonly property string text: modelData.text
                width: parent.width
                spacing: 1
                Label {
                    text: modelData.when
                    font.pixelSize: Math.max(12, settings.bodyPixelSize - 1)
                    color: settings.theme.tertiary
                }
                TextEdit {
                    width: parent.width
                    text: modelData.text
                    readOnly: true
                    selectByMouse: true
                    wrapMode: Text.WordWrap
                    color: settings.theme.text
                    selectionColor: settings.theme.highlight
                    font.pixelSize: 13
                }
            }
        }
        FormButton {
            objectName: "clearUnpreppedButton"
            visible: settings.unprepped.length > 0
            text: "Clear captured questions"
            onClicked: settings.clearUnprepped()
        }
    }

    FormSection {
        Row {
            spacing: 8
            FormButton {
                objectName: "reloadButton"
                text: "Reload bank from disk"
                onClicked: settings.reloadBank()
            }
            FormButton {
                objectName: "revealButton"
                text: "Show in Files"
                onClicked: settings.revealBank()
            }
        }
        HelpText {
            text: "Edit bank.json in " + settings.productFolder + " or push a bank through the MCP server — Quillet prefers that copy over the bundled sample bank. Reload picks up the new file without relaunching."
        }
    }
}
