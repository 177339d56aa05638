import QtQuick

// One beat of the card: a large open point while unsaid, a small ticked and struck-through
// row while it lingers after being said.
Rectangle {
    id: beatRow
    objectName: "beatRow"
    property string text
    property bool done
    signal toggled()

    implicitHeight: Math.max(label.implicitHeight, 18) + (done ? 16 : 24)
    radius: 10
    color: done ? Qt.rgba(0x30 / 255, 0xd1 / 255, 0x58 / 255, 0.06) : Qt.rgba(1, 1, 1, 0.07)
    // Eased rather than sprung: a spring would carry the rows below past their place.
    Behavior on implicitHeight { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }

    Item {
        id: marker
        x: 14
        y: beatRow.done ? 8 : 12
        width: 18
        height: 18
        Icon {
            visible: beatRow.done
            clipped: true
            name: "check"
            size: 13
            weight: 2.2
            color: nook.palette.green
            y: 2
        }
        Rectangle {
            visible: !beatRow.done
            y: 9
            width: 10
            height: 10
            radius: 5
            color: nook.palette.orange
        }
    }
    Text {
        id: label
        objectName: "beatText"
        x: marker.x + marker.width + 14
        y: beatRow.done ? 8 : 12
        width: beatRow.width - x - 14
        text: beatRow.text
        wrapMode: Text.Wrap
        color: beatRow.done ? nook.palette.tertiary : "white"
        font.pixelSize: beatRow.done ? 15 : 24
        font.weight: beatRow.done ? Font.Normal : Font.DemiBold
        onLineLaidOut: line => {
            // Before the list gives the row its width, the line would wrap at every letter,
            // where Text itself leaves it unwrapped.
            if (line.width <= 0)
                line.width = Number.MAX_VALUE
            if (!beatRow.done)
                return // only a said beat is struck through; its smaller font lays it out anew
            if (line.number === 0)
                beatRow.laying = []
            beatRow.laying.push({x: line.x, y: line.y, width: line.implicitWidth})
            if (line.isLast)
                beatRow.lines = beatRow.laying
        }
    }
    // The strike-through of a said beat: Qt's own strikeout takes the text's colour, and the
    // line is drawn in a brighter one, where the label reports its lines to lie.
    property var lines: []
    property var laying: []
    FontMetrics {
        id: metrics
        font: label.font
    }
    Repeater {
        model: beatRow.done ? beatRow.lines : []
        Rectangle {
            objectName: "strikeLine"
            x: label.x + modelData.x
            y: label.y + modelData.y + metrics.ascent - metrics.strikeOutPosition
            width: modelData.width
            height: Math.max(1, metrics.lineWidth)
            color: nook.palette.secondary
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: beatRow.toggled()
    }
}
