import QtQuick

// A plain icon button with a tooltip.
Item {
    id: button
    property alias icon: glyph.name
    property alias color: glyph.color
    property real size: 13
    property string tip
    property alias clipped: glyph.clipped // inside a clipped list
    signal clicked()

    // A target a pointer finds without aiming: never under 24 × 24.
    implicitWidth: Math.max(24, size + 6)
    implicitHeight: Math.max(24, size + 6)

    Icon {
        id: glyph
        anchors.centerIn: parent
        size: button.size
        weight: 1.8
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
    NookToolTip {
        target: button
        text: button.tip
        shown: area.containsMouse
    }
}
