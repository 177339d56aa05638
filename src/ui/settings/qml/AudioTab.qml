import QtQuick
import QtQuick.Controls.Fusion

// The Audio tab: devices, the call application, session audio and the microphone test with
// its meter and the gate's two tuning sliders. Leaving the tab ends the test.
Column {
    id: tab
    objectName: "audioTab"
    width: parent ? parent.width : 0

    Component.onCompleted: settings.refreshDevices()
    Component.onDestruction: settings.audioTabHidden()
    Connections {
        target: settings
        function onAppeared() { settings.refreshDevices() }
    }

    FormSection {
        title: "Devices"
        FormRow {
            label: "Microphone (you)"
            ChoicePicker {
                objectName: "inputPicker"
                model: settings.inputChoices
                selected: session.selectedInputUID
                onChosen: value => session.selectedInputUID = value
            }
        }
        FormRow {
            label: "Output (the call)"
            ChoicePicker {
                objectName: "outputPicker"
                model: settings.outputChoices
                selected: session.selectedOutputUID
                onChosen: value => session.selectedOutputUID = value
            }
        }
        HelpText {
            text: "The mic binds to this app only — the system default input is never touched. Output sets the SYSTEM default (pick your headphones); a call app with its own audio setting, like Zoom, overrides it — match them there."
        }
    }

    FormSection {
        title: "Interviewer audio"
        FormRow {
            label: "Call app"
            ChoicePicker {
                objectName: "callAppPicker"
                model: settings.callAppChoices
                selected: session.selectedCallAppID
                onChosen: value => session.selectedCallAppID = value
            }
        }
        HelpText {
            text: "Capturing a browser captures every tab's audio, not just the Meet tab."
        }
        FormSwitch {
            objectName: "echoCancellationSwitch"
            label: "Echo cancellation"
            on: session.echoCancellation
            onFlipped: value => session.echoCancellation = value
        }
        HelpText {
            text: "On loudspeakers, takes the interviewer's voice out of your mic with the call's own audio."
        }
    }

    FormSection {
        title: "Session audio"
        FormSwitch {
            objectName: "keepAudioSwitch"
            label: "Keep session audio on disk"
            on: session.keepSessionAudio
            onFlipped: value => session.keepSessionAudio = value
        }
        HelpText {
            text: "Every utterance saved as a 16kHz WAV under " + settings.productFolder + "/audio — the only way to tell a chunking bug from a mishearing later. Local only."
        }
    }

    FormSection {
        title: "Microphone test — tune against your actual room"
        FormSwitch {
            objectName: "micTestSwitch"
            label: settings.micTestLabel
            on: settings.micTestOn
            switchEnabled: !settings.listening
            onFlipped: value => settings.setMicTesting(value)
        }
        Column {
            width: parent.width
            spacing: 8
            LiveLevelMeter {
                objectName: "meter"
                width: parent.width
                height: 12
                level: session.micLevel
                threshold: session.vadThreshold
                scale: 0.1
            }
            Item {
                width: parent.width
                height: Math.max(badge.implicitHeight, levelLabel.implicitHeight)
                Row {
                    id: badge
                    objectName: "gateBadge"
                    spacing: 5
                    anchors.verticalCenter: parent.verticalCenter
                    Rectangle {
                        objectName: "gateDot"
                        width: 7
                        height: 7
                        radius: 3.5
                        anchors.verticalCenter: parent.verticalCenter
                        color: settings.gateState === "open" ? settings.theme.green
                             : settings.gateState === "closed" ? settings.theme.secondary
                             : settings.theme.secondary30
                    }
                    Label {
                        objectName: "gateText"
                        text: settings.gateText
                        font.pixelSize: Math.max(12, settings.bodyPixelSize - 1)
                        color: settings.gateState === "open" ? settings.theme.green : settings.theme.secondary
                    }
                }
                Label {
                    id: levelLabel
                    objectName: "levelText"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: settings.levelText
                    font.family: "monospace"
                    font.pixelSize: Math.max(12, settings.bodyPixelSize - 1)
                    color: settings.theme.secondary
                }
            }
        }
        FormRow {
            label: "Speech threshold"
            Slider {
                objectName: "thresholdSlider"
                width: 160
                from: 0.002
                to: 0.08
                value: session.vadThreshold
                onMoved: session.vadThreshold = value
            }
            Label {
                objectName: "thresholdText"
                anchors.verticalCenter: parent.verticalCenter
                text: settings.thresholdText
                font.family: "monospace"
                color: settings.theme.text
            }
        }
        HelpText {
            text: "Talk normally: the bar should jump past the orange tick and the badge should read \"speech\". Sit quiet: the bar must stay below the tick. If silence crosses it, raise the threshold — or find what's making noise."
        }
        FormRow {
            label: "Pause that ends an utterance"
            Slider {
                objectName: "pauseSlider"
                width: 160
                from: 0.3
                to: 1.2
                value: session.vadTrailingSilence
                onMoved: session.vadTrailingSilence = value
            }
            Label {
                objectName: "pauseText"
                anchors.verticalCenter: parent.verticalCenter
                text: settings.pauseText
                font.family: "monospace"
                color: settings.theme.text
            }
        }
    }
}
