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
                readonly property bool broken: modelData.broken
                readonly property string detail: modelData.text
                label: modelData.label
                Row {
                    spacing: 6
                    StatusIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        kind: modelData.fine ? "fine" : modelData.broken ? "error" : "warning"
                    }
                    // Advice wraps: its end ("wear headphones") is the point.
                    Label {
                        objectName: "preflightText"
                        width: Math.min(implicitWidth, preflightRow.room - 18)
                        wrapMode: Text.Wrap
                        text: modelData.text
                        color: modelData.fine ? settings.theme.secondary
                             : modelData.broken ? settings.theme.red : settings.theme.orange
                    }
                }
            }
        }
    }

    HotkeysSection {}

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
        title: "Desktop & taskbar"
        FormSwitch {
            objectName: "alwaysOnTopSwitch"
            label: "Always on top"
            on: session.alwaysOnTop
            onFlipped: value => session.alwaysOnTop = value
        }
        HelpText {
            text: "On: floats over every window, full-screen calls included, flush with the screen's top edge. Off: an ordinary window tucked just below the top panel — anything can cover it, and Ctrl+Shift+Space / Ctrl+Shift+L raise it. (Off, it can't sit over the top panel: X11 desktops keep their panels above ordinary windows.)"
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
            label: "Show in taskbar"
            on: session.showDockIcon
            onFlipped: value => session.showDockIcon = value
        }
        HelpText {
            text: "On, the Nook gets a taskbar entry and a place in the window switcher (Alt+Tab). Off, the Nook and the tray icon are the whole app. Either way the Nook shows on every desktop, so it is already on the one with your call; drag it by its grip to move it on the screen."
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
                // Its entries are long: it goes under its label, across the card.
                implicitWidth: parent && parent.parent ? parent.parent.width : 400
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
        FormSwitch {
            objectName: "cardsOnlyWhenAskedSwitch"
            label: "Cards only for questions"
            on: session.cardsOnlyWhenAsked
            onFlipped: value => session.cardsOnlyWhenAsked = value
        }
        HelpText {
            text: "Brings a card up only when the interviewer asks (\u201cWhen could you start?\u201d), not when a cue\u2019s words come up in what they tell you (\u201cWe\u2019ll send the offer with your start date\u201d). Off, a cue brings its card wherever it is said."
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
        Row {
            spacing: 10
            FormButton {
                objectName: "openLastDebriefButton"
                text: "Open last debrief"
                onClicked: settings.openLastDebrief()
            }
            Label {
                objectName: "debriefNote"
                anchors.verticalCenter: parent.verticalCenter
                visible: text.length > 0
                text: settings.debriefNote
                color: settings.theme.secondary
            }
        }
        HelpText {
            text: "What happened, from the log: questions heard, cards surfaced, beats said vs dropped — and the beats you chronically drop across every session."
        }
    }

    FormSection {
        title: "Updates"
        FormSwitch {
            objectName: "checkForUpdatesSwitch"
            label: "Check for updates once a day"
            on: settings.desktop.checkForUpdates
            onFlipped: value => settings.desktop.checkForUpdates = value
        }
    }

    FormSection {
        title: "Try it"
        FormButton {
            objectName: "playDemoButton"
            text: "Play demo script"
            onClicked: settings.playDemo()
        }
        HelpText {
            text: "Plays a scripted answer that trails off early and leaves two points lit — the exact failure this app exists to catch."
        }
    }
}
