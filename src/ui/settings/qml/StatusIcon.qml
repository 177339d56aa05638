import QtQuick

// The small status symbols: "fine" (a green check in a disc), "warning" (an orange triangle),
// "error" (a red octagon with a cross) and "info" (an outlined "i").
Item {
    id: icon
    property string kind: "fine"
    readonly property color tint: kind === "fine" ? settings.theme.green
                                : kind === "warning" ? settings.theme.orange
                                : kind === "error" ? settings.theme.red
                                : settings.theme.secondary
    width: 12
    height: 12

    Rectangle {
        anchors.fill: parent
        visible: icon.kind !== "warning"
        radius: icon.kind === "error" ? 3.5 : width / 2
        color: icon.kind === "info" ? "transparent" : icon.tint
        border.color: icon.tint
        border.width: icon.kind === "info" ? 1 : 0
    }
    Canvas {
        anchors.fill: parent
        visible: icon.kind === "warning"
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.fillStyle = icon.tint
            ctx.beginPath()
            ctx.moveTo(width / 2, 0.5)
            ctx.lineTo(width, height - 0.5)
            ctx.lineTo(0, height - 0.5)
            ctx.closePath()
            ctx.fill()
        }
    }
    Text {
        objectName: "iconGlyph"
        anchors.centerIn: parent
        anchors.verticalCenterOffset: icon.kind === "warning" ? 1 : 0
        text: icon.kind === "fine" ? "✓" : icon.kind === "warning" ? "!" : icon.kind === "error" ? "✕" : "i"
        // Light on the dark scheme's brighter tints would fade: the glyph takes the card's colour.
        color: icon.kind === "info" ? icon.tint : settings.theme.base
        font.pixelSize: 8
        font.bold: true
    }
}
