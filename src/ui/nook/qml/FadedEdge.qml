import QtQuick

// The edge of a list that continues beyond it, fading into the panel: a few bands of rising
// opacity. Bands are plain fills, which the software renderer draws far faster than a
// gradient; at this height the steps don't show.
Column {
    id: edge
    property bool towardsTop: false // the panel's colour at the top edge rather than the bottom
    readonly property int bands: 8
    height: 40
    Repeater {
        model: edge.bands
        Rectangle {
            required property int index
            width: edge.width
            height: edge.height / edge.bands
            color: nook.palette.panel
            opacity: (edge.towardsTop ? edge.bands - index : index + 1) / (edge.bands + 1)
        }
    }
}
