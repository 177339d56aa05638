import QtQuick
import QtQuick.Controls.Fusion

// The General tab: the interview-day glance, the hotkeys, and the card, desktop, performance,
// debrief and demo settings, each bound to the session controller.
Column {
    id: tab
    objectName: "generalTab"
    width: parent ? parent.width : 0

    // The Pre-flight rows are only as current as the lists they read.
    Component.onCompleted: settings.refreshDevices()
    Connections {
        target: settings
        function onAppeared() { settings.refreshDevices() }
    }

    FormSection {
        title: "Pre-flight — the interview-day glance"
        Repeater {
            model: settings.preflight
            delegate: FormRow {
                id: preflightRow
                objectName: "preflight-" + modelData.label
                readonly property bool fine: modelData.fine
                readonly property string detail: modelData.text
                label: modelData.label
                Row {
                    spacing: 6
                    StatusIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        kind: modelData.fine ? "fine" : "warning"
                    }
                    Label {
                        width: Math.min(implicitWidth, preflightRow.room - 18)
                        elide: Text.ElideRight
                        text: modelData.text
                        color: modelData.fine ? settings.theme.secondary : settings.theme.orange
                    }
                }
            }
        }
    }

    FormSection {
        title: "Hotkeys — global, work while the call has focus"
        Repeater {
            model: [["Start / stop listening", "⌃⇧L"], ["Answer picker", "⌃⇧Space"],
                    ["Capture unprepped question", "⌃⇧Q"]]
            delegate: FormRow {
                label: modelData[0]
                Label {
                    text: modelData[1]
                    font.family: "monospace"
                    color: settings.theme.secondary
                }
            }
        }
    }

    FormSection {
        title: "Card behavior"
        FormSwitch {
            objectName: "showAnswerTimerSwitch"
            label: "Show elapsed time on the card"
            on: session.showAnswerTimer
            onFlipped: value => session.showAnswerTimer = value
        }
        FormRow {
            label: "Collapse after covered"
            Slider {
                objectName: "collapseSlider"
                width: 180
                from: 2
                to: 10
                stepSize: 1
                snapMode: Slider.SnapAlways
                value: session.autoCollapseSeconds
                onMoved: session.autoCollapseSeconds = value
            }
        }
        HelpText {
            objectName: "collapseHelp"
            text: settings.collapseHelp
        }
    }

    FormSection {
        title: "Desktop & Dock"
        FormSwitch {
            objectName: "alwaysOnTopSwitch"
            label: "Always on top"
            on: session.alwaysOnTop
            onFlipped: value => session.alwaysOnTop = value
        }
        HelpText {
            text: "On: floats over everything, menu bar included, flush with the screen edge. Off: an ordinary window tucked just below the menu bar — anything can cover it, and ⌃⇧Space / ⌃⇧L raise it. (macOS can't draw a window above the menu bar but below other windows — the menu bar outranks everything.)"
        }
        FormRow {
            label: "Nook display"
            ChoicePicker {
                objectName: "displayPicker"
                model: settings.displayChoices
                selected: session.nookDisplayUUID
                onChosen: value => session.nookDisplayUUID = value
            }
        }
        FormSwitch {
            objectName: "showDockIconSwitch"
            label: "Show Dock icon"
            on: session.showDockIcon
            onFlipped: value => session.showDockIcon = value
        }
        HelpText {
            text: "Off, the Nook and the menu bar are the whole app. On, macOS's Dock affordances apply — right-click the Dock icon › Options › \"Assign To This Desktop\" pins the app to your interview desktop. You can also drag the Nook between desktops by its grip (hold the drag, Ctrl+arrow)."
        }
    }

    FormSection {
        title: "Performance"
        FormSwitch {
            objectName: "warmLoadSwitch"
            label: "Load the model at launch"
            on: session.warmLoadModel
            onFlipped: value => session.warmLoadModel = value
        }
        HelpText {
            text: "~1 GB of memory held from launch; the first Listen becomes instant. Otherwise the model loads on first Listen (seconds when cached)."
        }
        FormRow {
            label: "Speech model"
            ChoicePicker {
                objectName: "speechModelPicker"
                implicitWidth: 300
                model: settings.speechModelChoices
                selected: settings.speechModelChoice
                onChosen: value => session.speechModel = value
            }
        }
        FormSwitch {
            objectName: "earlyCardsSwitch"
            label: "Early cards"
            on: session.earlyCards
            onFlipped: value => session.earlyCards = value
        }
        HelpText {
            text: "Brings a card up while the interviewer is still asking, from the words heard so far. Off, cards wait for the end of the question."
        }
        FormSwitch {
            objectName: "closeMatchingSwitch"
            label: "Close wordings"
            on: session.closeMatching
            onFlipped: value => session.closeMatching = value
        }
        HelpText {
            text: "Brings a card up when the question says its cue in other word forms (\u201cmissed the deadline\u201d for \u201cmissed a deadline\u201d), and names a likely answer when nothing matched. Off, only cues word for word."
        }
    }

    FormSection {
        title: "Debrief"
        FormSwitch {
            objectName: "debriefSwitch"
            label: "Open debrief when a session ends"
            on: session.debriefEnabled
            onFlipped: value => session.debriefEnabled = value
        }
        Button {
            objectName: "openLastDebriefButton"
            text: "Open last debrief"
            onClicked: settings.openLastDebrief()
        }
        HelpText {
            text: "What happened, from the log: questions heard, cards surfaced, beats said vs dropped — and the beats you chronically drop across every session."
        }
    }

    FormSection {
        title: "Try it"
        Button {
            objectName: "playDemoButton"
            text: "Play demo script"
            onClicked: settings.playDemo()
        }
        HelpText {
            text: "Plays a scripted answer that trails off early and leaves two points lit — the exact failure this app exists to catch."
        }
    }
}
