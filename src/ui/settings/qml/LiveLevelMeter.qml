import QtQuick

// The microphone test's level meter: a track, the level bar (green above the threshold), a
// decaying peak marker and the orange threshold tick. A level x sits at the fraction
// min(1, sqrt(max(x, 0) / scale)) of the width, which spreads out the quiet end.
Item {
    id: meter
    property real level: 0
    property real threshold: 0
    property real scale: 0.1
    // The peak hold: jumps up with the level, falls by 7 % per level update.
    property real peak: 0
    // Where the parts are headed (the bar and the marker glide there).
    readonly property real barWidth: Math.max(4, settings.meterFraction(level, scale) * width)
    readonly property real peakX: Math.min(settings.meterFraction(peak, scale) * width, width - 3)
    readonly property real tickX: Math.min(settings.meterFraction(threshold, scale) * width, width - 2)
    readonly property bool aboveThreshold: level > threshold
    property bool shown: false
    implicitHeight: 12

    Component.onCompleted: shown = true
    onLevelChanged: {
        if (shown)
            peak = Math.max(peak * 0.93, level)
    }

    Rectangle {
        objectName: "meterTrack"
        width: parent.width
        height: parent.height
        radius: height / 2
        color: settings.theme.secondary18
    }
    Rectangle {
        objectName: "meterBar"
        width: meter.barWidth
        height: parent.height
        radius: height / 2
        color: meter.aboveThreshold ? settings.theme.green : settings.theme.secondary80
        Behavior on width { NumberAnimation { duration: 80; easing.type: Easing.Linear } }
    }
    Rectangle {
        objectName: "peakMarker"
        visible: meter.peak > 0.001
        x: meter.peakX
        // The marks stand out past the bar, where they read against the card whatever the
        // bar's colour under them.
        y: -3
        width: 3
        height: parent.height + 6
        radius: 1.5
        color: settings.theme.mark
        Behavior on x { NumberAnimation { duration: 100; easing.type: Easing.Linear } }
    }
    Rectangle {
        objectName: "thresholdTick"
        x: meter.tickX
        y: -3
        width: 2
        height: parent.height + 6
        color: settings.theme.orange
    }
}
