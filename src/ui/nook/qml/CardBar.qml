import QtQuick
import QtQuick.Layouts

// Under the card: the grip, End rehearsal, one line of status, the hearing sign and the
// controls. Every part keeps its place whatever the status says: the status line takes the
// room left and is cut short (whole on hover), and the hearing sign's room is always kept.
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
        spacing: 10
        DragGrip { objectName: "grip" }
        Item {
            objectName: "endRehearsalButton"
            visible: nook.rehearsing
            implicitWidth: endRow.implicitWidth + 8
            implicitHeight: Math.max(24, endRow.implicitHeight)
            Row {
                id: endRow
                x: 4
                anchors.verticalCenter: parent.verticalCenter
                spacing: 5
                Icon { anchors.verticalCenter: parent.verticalCenter; name: "flag"; size: 12; color: nook.palette.orange }
                Text { text: "End rehearsal"; color: nook.palette.orange; font.pixelSize: 12; font.weight: Font.DemiBold }
            }
            MouseArea { anchors.fill: parent; onClicked: nook.endRehearsal() }
        }
        Text {
            id: status
            objectName: "cardStatus"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            text: nook.cardStatusText
            color: nook.cardStatusColor
            font.pixelSize: 12
            font.weight: Font.Medium
            elide: Text.ElideRight
            MouseArea {
                id: statusHover
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.NoButton
            }
            NookToolTip {
                objectName: "cardStatusToolTip"
                target: status
                text: nook.statusDetail.length > 0 ? nook.statusDetail : status.truncated ? status.text : ""
                shown: statusHover.containsMouse
            }
        }
        Item {
            // The hearing sign's room stays whether or not it shows.
            Layout.preferredWidth: hearing.implicitWidth
            implicitHeight: hearing.implicitHeight
            Row {
                id: hearing
                objectName: "hearing"
                opacity: nook.transcribing ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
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
        }
        ControlButtons {}
    }
}
