import QtQuick
import QtQuick.Shapes

// The dark shape the Nook hangs in: square top corners flush with the screen edge while on
// top, rounded ones otherwise; rounder bottom corners; a thin outline on the inside edge.
Shape {
    id: shape
    property real topRadius: 0
    property real bottomRadius: 22
    property color fill: Qt.rgba(0, 0, 0, 0.96)
    property color outline: Qt.rgba(1, 1, 1, 0.1)
    property real outlineWidth: 1

    readonly property real inset: outlineWidth / 2
    readonly property real t: Math.min(topRadius, height / 2)
    readonly property real b: Math.min(bottomRadius, height / 2)

    ShapePath {
        fillColor: shape.fill
        strokeColor: shape.outline
        strokeWidth: shape.outlineWidth
        startX: shape.inset + shape.t
        startY: shape.inset
        PathLine { x: shape.width - shape.inset - shape.t; y: shape.inset }
        PathArc { x: shape.width - shape.inset; y: shape.inset + shape.t; radiusX: shape.t; radiusY: shape.t }
        PathLine { x: shape.width - shape.inset; y: shape.height - shape.inset - shape.b }
        PathArc { x: shape.width - shape.inset - shape.b; y: shape.height - shape.inset; radiusX: shape.b; radiusY: shape.b }
        PathLine { x: shape.inset + shape.b; y: shape.height - shape.inset }
        PathArc { x: shape.inset; y: shape.height - shape.inset - shape.b; radiusX: shape.b; radiusY: shape.b }
        PathLine { x: shape.inset; y: shape.inset + shape.t }
        PathArc { x: shape.inset + shape.t; y: shape.inset; radiusX: shape.t; radiusY: shape.t }
    }
}
