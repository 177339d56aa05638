import QtQuick

// A soft highlight sweeping across the bar once every 1.4 s while a transcription runs.
Item {
    id: band
    clip: true
    property real phase: 0
    NumberAnimation on phase {
        from: 0; to: 1; duration: 1400
        loops: Animation.Infinite
        running: band.visible
    }
    Rectangle {
        width: band.width * 0.6
        height: band.height
        x: 1.6 * band.width * band.phase - 0.6 * band.width
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0.12) }
            GradientStop { position: 1; color: "transparent" }
        }
    }
}
