import QtQuick
import QtQuick.Shapes

// The shadow the Nook's shape casts: black at 0.45 at the shape's edge fading to nothing over
// `radius` points, the whole moved `offsetY` down. Built from gradients around the rim (four
// straight strips, four round corners) rather than a blur, which the software renderer can't
// afford each frame. Nothing is painted under the panel itself: its fill lets a little of
// what is behind through, and a shadow there would show as darker patches in its corners.
Item {
    id: shadow
    property real topRadius: 0
    property real bottomRadius: 22
    property real radius: 16
    property real opacityAtEdge: 0.45
    property real offsetY: 5

    readonly property color edge: Qt.rgba(0, 0, 0, opacityAtEdge)
    readonly property real r: radius
    readonly property real t: topRadius
    readonly property real b: bottomRadius
    // The shadow's own outline is the shape's, moved down.
    readonly property real edgeTop: offsetY
    readonly property real edgeBottom: height + offsetY

    // A rectangle filled with `fill`, in its own coordinates.
    component Piece: Shape {
        id: piece
        property alias fill: path.fillGradient
        ShapePath {
            id: path
            strokeColor: "transparent"
            strokeWidth: 0
            startX: 0
            startY: 0
            PathLine { x: piece.width; y: 0 }
            PathLine { x: piece.width; y: piece.height }
            PathLine { x: 0; y: piece.height }
            PathLine { x: 0; y: 0 }
        }
    }
    // A bottom corner's square, less the part of the panel's own rounded corner inside it.
    // `toRight` is the corner on the right. The panel's corner is a quarter disc of radius
    // `shadow.b` centred `offsetY` above the piece's round centre.
    component CornerPiece: Shape {
        id: corner
        property alias fill: cornerPath.fillGradient
        property bool toRight: false
        // The round's centre, in the piece, and where the panel's arc meets the piece's top.
        readonly property real cx: toRight ? 0 : width
        readonly property real reach: Math.sqrt(Math.max(0, shadow.b * shadow.b - shadow.offsetY * shadow.offsetY))
        ShapePath {
            id: cornerPath
            strokeColor: "transparent"
            strokeWidth: 0
            fillRule: ShapePath.OddEvenFill
            startX: 0
            startY: 0
            PathLine { x: corner.width; y: 0 }
            PathLine { x: corner.width; y: corner.height }
            PathLine { x: 0; y: corner.height }
            PathLine { x: 0; y: 0 }
            // The hole: the panel's corner from the piece's top edge down to its bottom edge.
            PathMove { x: corner.cx; y: 0 }
            PathLine { x: corner.toRight ? corner.cx + corner.reach : corner.cx - corner.reach; y: 0 }
            PathArc {
                x: corner.cx
                y: shadow.b - shadow.offsetY
                radiusX: shadow.b
                radiusY: shadow.b
                direction: corner.toRight ? PathArc.Clockwise : PathArc.Counterclockwise
            }
            PathLine { x: corner.cx; y: 0 }
        }
    }
    // Full at `from` (and nearer), nothing at `to`.
    component Fade: LinearGradient {
        id: fade
        property real solid: 0 // the share of the way that stays at full strength
        GradientStop { position: 0; color: shadow.edge }
        GradientStop { position: fade.solid; color: shadow.edge }
        GradientStop { position: 1; color: "transparent" }
    }
    // Full within `inner` of the centre, nothing `shadow.r` further out.
    component Round: RadialGradient {
        id: round
        property real inner: 0
        centerRadius: inner + shadow.r
        focalX: centerX
        focalY: centerY
        GradientStop { position: 0; color: shadow.edge }
        GradientStop { position: round.inner / (round.inner + shadow.r); color: shadow.edge }
        GradientStop { position: 1; color: "transparent" }
    }

    Piece { // below, including the strip the offset uncovers
        x: shadow.b
        y: shadow.height
        width: shadow.width - 2 * shadow.b
        height: shadow.offsetY + shadow.r
        fill: Fade { x1: 0; y1: 0; x2: 0; y2: shadow.offsetY + shadow.r; solid: shadow.offsetY / (shadow.offsetY + shadow.r) }
    }
    Piece { // above, down to the panel's top edge
        x: shadow.t
        y: shadow.edgeTop - shadow.r
        width: shadow.width - 2 * shadow.t
        height: Math.max(0, shadow.r - shadow.offsetY)
        fill: Fade { x1: 0; y1: shadow.r; x2: 0; y2: 0 }
    }
    Piece { // left
        x: -shadow.r
        y: shadow.edgeTop + shadow.t
        width: shadow.r
        height: Math.max(0, shadow.edgeBottom - shadow.b - y)
        fill: Fade { x1: shadow.r; y1: 0; x2: 0; y2: 0 }
    }
    Piece { // right
        x: shadow.width
        y: shadow.edgeTop + shadow.t
        width: shadow.r
        height: Math.max(0, shadow.edgeBottom - shadow.b - y)
        fill: Fade { x1: 0; y1: 0; x2: shadow.r; y2: 0 }
    }
    CornerPiece { // bottom left
        x: -shadow.r
        y: shadow.edgeBottom - shadow.b
        width: shadow.b + shadow.r
        height: shadow.b + shadow.r
        fill: Round { centerX: shadow.b + shadow.r; centerY: 0; inner: shadow.b }
    }
    CornerPiece { // bottom right
        toRight: true
        x: shadow.width - shadow.b
        y: shadow.edgeBottom - shadow.b
        width: shadow.b + shadow.r
        height: shadow.b + shadow.r
        fill: Round { centerX: 0; centerY: 0; inner: shadow.b }
    }
    Piece { // top left
        x: -shadow.r
        y: shadow.edgeTop - shadow.r
        width: shadow.t + shadow.r
        height: shadow.t + shadow.r
        fill: Round { centerX: shadow.t + shadow.r; centerY: shadow.t + shadow.r; inner: shadow.t }
    }
    Piece { // top right
        x: shadow.width - shadow.t
        y: shadow.edgeTop - shadow.r
        width: shadow.t + shadow.r
        height: shadow.t + shadow.r
        fill: Round { centerX: 0; centerY: shadow.t + shadow.r; inner: shadow.t }
    }
}
