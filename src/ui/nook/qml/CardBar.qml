import QtQuick
import QtQuick.Layouts

// Under the card: the grip, what is going on, and the controls.
Item {
    implicitWidth: 760
    implicitHeight: row.implicitHeight + 12
    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        DragGrip {}
        Row {
            objectName: "hearing"
            opacity: nook.transcribing ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
            Layout.leftMargin: 10
            spacing: 5
            Icon {
                id: wave
                anchors.verticalCenter: parent.verticalCenter
                name: "waveform"
                size: 11
                color: nook.palette.orange
                SequentialAnimation on opacity {
                    running: wave.visible
                    loops: Animation.Infinite
                    NumberAnimation { from: 1; to: 0.35; duration: 500 }
                    NumberAnimation { from: 0.35; to: 1; duration: 500 }
                }
            }
            Text {
                text: "hearing…"
                color: nook.palette.orange
                font.pixelSize: 11
                font.weight: Font.Medium
            }
        }
        Item {
            objectName: "endRehearsalButton"
            visible: nook.rehearsing
            Layout.leftMargin: 10
            implicitWidth: endRow.implicitWidth
            implicitHeight: endRow.implicitHeight
            Row {
                id: endRow
                spacing: 5
                Icon { anchors.verticalCenter: parent.verticalCenter; name: "flag"; size: 12; color: nook.palette.orange }
                Text { text: "End rehearsal"; color: nook.palette.orange; font.pixelSize: 12; font.weight: Font.DemiBold }
            }
            MouseArea { anchors.fill: parent; onClicked: nook.endRehearsal() }
        }
        Item { Layout.fillWidth: true }
        ControlButtons {}
    }
}
