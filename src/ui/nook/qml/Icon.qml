import QtQuick
import QtQuick.Shapes
import "Icons.js" as Icons

// One of the Nook's own icons, in any colour, `size` pixels square.
Item {
    id: icon
    property string name
    property color color: "white"
    property real size: 13
    property real weight: 1.6
    readonly property var glyph: Icons.paths[name] || { d: "", filled: false }

    implicitWidth: size
    implicitHeight: size
    // Inside a clipped list, drawn into a texture of its own: Qt Quick's software renderer
    // paints a Shape straight onto the window, past the clip of a list it scrolls or slides
    // in, where its partial repaints never clear it again (a checkmark left above the beat
    // list). A texture is clipped and repainted like any image. Elsewhere the Shape is
    // cheaper as it is.
    property bool clipped: false
    layer.enabled: clipped
    layer.smooth: true

    Shape {
        width: 16
        height: 16
        scale: icon.size / 16
        transformOrigin: Item.TopLeft
        ShapePath {
            fillColor: icon.glyph.filled ? icon.color : "transparent"
            strokeColor: icon.glyph.filled ? "transparent" : icon.color
            strokeWidth: icon.glyph.filled ? 0 : icon.weight
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.glyph.d }
        }
    }
}
