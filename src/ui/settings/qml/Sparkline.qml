import QtQuick
import QtQuick.Shapes

// A small line of values between 0 and 1, oldest on the left, with a dot on the latest; one
// value is a dot alone.
Item {
    id: spark
    property var values: []
    property color lineColor: "green"
    implicitWidth: 96
    implicitHeight: 22

    function pointAt(i) {
        const n = values.length
        const x = n < 2 ? width / 2 : 2 + (width - 4) * i / (n - 1)
        const v = Math.max(0, Math.min(1, values[i]))
        return Qt.point(x, height - 2 - v * (height - 4))
    }
    readonly property var points: {
        const out = []
        for (let i = 0; i < values.length; ++i)
            out.push(pointAt(i))
        return out
    }

    Rectangle {
        anchors.fill: parent
        radius: 3
        color: settings.theme.secondary18
    }
    Shape {
        anchors.fill: parent
        visible: spark.points.length > 1
        ShapePath {
            strokeColor: spark.lineColor
            strokeWidth: 1.5
            fillColor: "transparent"
            PathPolyline { path: spark.points }
        }
    }
    Rectangle {
        objectName: "sparkLatest"
        visible: spark.points.length > 0
        width: 5
        height: 5
        radius: 2.5
        color: spark.lineColor
        x: visible ? spark.points[spark.points.length - 1].x - 2.5 : 0
        y: visible ? spark.points[spark.points.length - 1].y - 2.5 : 0
    }
}
