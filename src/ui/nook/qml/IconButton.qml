import QtQuick

// A plain icon button with a tooltip. It brightens under the pointer, and Tab reaches it
// (while the Nook has the keyboard) with a ring; Space or Enter presses it.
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
    activeFocusOnTab: true
    Keys.onSpacePressed: button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    Rectangle {
        objectName: "hoverBackground"
        anchors.fill: parent
        radius: 6
        color: area.containsMouse ? Qt.rgba(1, 1, 1, area.pressed ? 0.14 : 0.08) : "transparent"
        border.width: button.activeFocus ? 1.5 : 0
        border.color: Qt.rgba(1, 1, 1, 0.6)
    }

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
