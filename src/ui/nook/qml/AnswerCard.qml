import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The active answer: the question, the clock, and the points still to make.
Item {
    id: card
    implicitWidth: 760
    implicitHeight: 500

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 18

        RowLayout {
            Layout.fillWidth: true
            spacing: 0
            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                spacing: 4
                Text {
                    objectName: "cardLabel"
                    text: nook.rehearsing ? "REHEARSING — ANSWER OUT LOUD" : "THEY ASKED"
                    color: nook.rehearsing ? nook.palette.green : nook.palette.tertiary
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    font.letterSpacing: 1.5
                }
                Text {
                    objectName: "cardQuestion"
                    Layout.fillWidth: true
                    text: nook.cardQuestion
                    color: nook.palette.secondary
                    font.pixelSize: 15
                    wrapMode: Text.Wrap
                }
            }
            Item { Layout.minimumWidth: 12 }
            Text {
                objectName: "cardClock"
                Layout.alignment: Qt.AlignTop
                Layout.rightMargin: 10
                visible: nook.showClock
                text: nook.clockText
                color: nook.clockColor
                font.pixelSize: 13
                font.family: "DejaVu Sans Mono"
            }
            IconButton {
                objectName: "collapseButton"
                Layout.alignment: Qt.AlignTop
                icon: "chevronUp"
                size: 12
                color: nook.palette.secondary
                tip: "Collapse to pill"
                onClicked: nook.collapseCard()
            }
        }

        ListView {
            id: list
            objectName: "beatList"
            visible: nook.hasVisibleBeats
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 10
            model: nook.beats
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: BeatRow {
                width: ListView.view.width
                text: model.text
                done: model.done
                onToggled: nook.toggleBeat(model.beatIndex)
            }
            add: Transition {
                SpringNumberAnimation { property: "opacity"; from: 0; to: 1 }
            }
            remove: Transition {
                SpringNumberAnimation { property: "opacity"; to: 0 }
                SpringNumberAnimation { property: "y"; to: -24 }
            }
            displaced: Transition {
                SpringNumberAnimation { properties: "x,y" }
            }
        }

        RowLayout {
            visible: nook.hasVisibleBeats
            spacing: 6
            Text {
                objectName: "unsaidText"
                text: nook.unsaidText
                color: nook.anyUnsaid ? nook.palette.orange : nook.palette.tertiary
                font.pixelSize: 14
                font.weight: nook.anyUnsaid ? Font.DemiBold : Font.Normal
            }
            Text {
                objectName: "coveredText"
                visible: text.length > 0
                text: nook.coveredText
                color: nook.palette.tertiary
                font.pixelSize: 13
            }
            Item { Layout.fillWidth: true }
        }

        Text {
            objectName: "closingMessage"
            visible: !nook.hasVisibleBeats
            Layout.fillWidth: true
            Layout.fillHeight: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: "All points covered — land it and stop talking."
            color: nook.palette.secondary
            font.pixelSize: 18
            font.weight: Font.Medium
        }
    }
}
