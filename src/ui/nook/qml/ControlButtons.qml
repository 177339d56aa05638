import QtQuick

// Listen, picker, transcript, settings, then, set apart past a divider, quit. Listening
// appears once the program can listen, settings once there is a settings window to open.
// Each button takes the pointer over 24 × 24 points at least.
Row {
    spacing: 6
    IconButton {
        objectName: "listenButton"
        anchors.verticalCenter: parent.verticalCenter
        visible: nook.listenAvailable
        icon: nook.listening ? "stop" : "play"
        color: nook.listening ? nook.palette.red : nook.palette.green
        tip: nook.listenTooltip
        onClicked: nook.toggleListening()
    }
    IconButton {
        objectName: "pickerButton"
        anchors.verticalCenter: parent.verticalCenter
        icon: "list"
        color: nook.showingPicker ? "white" : nook.palette.secondary
        tip: "Pick an answer (Ctrl+Shift+Space)"
        onClicked: nook.togglePicker()
    }
    IconButton {
        objectName: "transcriptButton"
        anchors.verticalCenter: parent.verticalCenter
        icon: "transcript"
        color: nook.showingTranscript ? "white" : nook.palette.secondary
        tip: "Transcript — the diagnosis surface"
        onClicked: nook.toggleTranscript()
    }
    IconButton {
        objectName: "settingsButton"
        anchors.verticalCenter: parent.verticalCenter
        visible: nook.settingsAvailable
        icon: "gearshape"
        color: nook.palette.secondary
        tip: "Settings"
        onClicked: nook.openSettings()
    }
    // Quit stands apart, so that a slip off Settings does not land on it.
    Item {
        anchors.verticalCenter: parent.verticalCenter
        width: 21
        height: 12
        Rectangle {
            objectName: "quitDivider"
            anchors.centerIn: parent
            width: 1
            height: 12
            color: Qt.rgba(1, 1, 1, 0.35)
        }
    }
    IconButton {
        objectName: "quitButton"
        anchors.verticalCenter: parent.verticalCenter
        icon: "power"
        color: nook.quitArmed ? nook.palette.red : nook.palette.secondary
        scale: nook.quitArmed ? 1.15 : 1.0
        Behavior on scale { SpringNumberAnimation { response: 0.2; dampingFraction: 0.7 } }
        tip: nook.quitArmed ? "Click again to quit — session is live" : "Quit Quillet"
        onClicked: nook.pressQuit()
    }
}
