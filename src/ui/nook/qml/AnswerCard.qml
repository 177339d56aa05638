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
                    // A rehearsal that cannot listen says so rather than asking for an answer
                    // nobody will hear; the failure itself follows in its place.
                    readonly property bool deaf: nook.rehearsing && nook.failed
                    Layout.fillWidth: true
                    text: !nook.rehearsing ? "THEY ASKED" : deaf ? "REHEARSING — NOT LISTENING" : "REHEARSING — ANSWER OUT LOUD"
                    color: !nook.rehearsing ? nook.palette.tertiary : deaf ? nook.palette.red : nook.palette.green
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    font.letterSpacing: 1.5
                }
                Text {
                    id: failure
                    objectName: "rehearsalFailure"
                    visible: nook.rehearsing && nook.failed
                    Layout.fillWidth: true
                    text: nook.statusText
                    color: nook.palette.red
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    MouseArea {
                        id: failureHover
                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.NoButton
                    }
                    NookToolTip {
                        target: failure
                        text: failure.truncated ? failure.text : ""
                        shown: failureHover.containsMouse
                    }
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

        // The points still to make. When they don't all fit, a scroll bar stays in view and
        // the cut edge fades out, so that no unsaid point hides without a sign.
        Item {
            visible: nook.hasVisibleBeats
            Layout.fillWidth: true
            Layout.fillHeight: true
        ListView {
            id: list
            objectName: "beatList"
            readonly property bool overflowing: contentHeight > height + 0.5
            anchors.fill: parent
            clip: true
            spacing: 10
            boundsBehavior: Flickable.StopAtBounds
            model: nook.beats
            ScrollBar.vertical: ScrollBar {
                id: scrollBar
                objectName: "beatScrollBar"
                policy: list.overflowing ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                visible: list.overflowing
                width: 6
                padding: 0
                background: Rectangle { radius: 3; color: Qt.rgba(1, 1, 1, 0.06) }
                contentItem: Rectangle {
                    implicitWidth: 6
                    radius: 3
                    color: Qt.rgba(1, 1, 1, scrollBar.pressed ? 0.5 : 0.32)
                }
            }
            delegate: Item {
                id: slot
                // A leaving beat fades where it is, then closes its gap: the rows below move up
                // into it and nothing crosses the rows above.
                property real openness: 1
                width: ListView.view.width - (list.overflowing ? 14 : 0)
                height: row.implicitHeight * openness
                clip: openness < 1
                BeatRow {
                    id: row
                    width: parent.width
                    height: implicitHeight
                    text: model.text
                    done: model.done
                    onToggled: nook.toggleBeat(model.beatIndex)
                }
                ListView.onRemove: leaving.start()
                SequentialAnimation {
                    id: leaving
                    PropertyAction { target: slot; property: "ListView.delayRemove"; value: true }
                    SpringNumberAnimation { target: row; property: "opacity"; to: 0; response: 0.24 }
                    SpringNumberAnimation { target: slot; property: "openness"; to: 0 }
                    PropertyAction { target: slot; property: "ListView.delayRemove"; value: false }
                }
            }
            add: Transition {
                SpringNumberAnimation { property: "opacity"; from: 0; to: 1 }
            }
            displaced: Transition {
                SpringNumberAnimation { properties: "x,y" }
            }
        }
        // The cut edges fade into the panel while there is more beyond them.
        FadedEdge {
            objectName: "beatFadeTop"
            visible: list.overflowing && !list.atYBeginning
            width: list.width - 14
            towardsTop: true
        }
        FadedEdge {
            objectName: "beatFadeBottom"
            visible: list.overflowing && !list.atYEnd
            y: list.height - height
            width: list.width - 14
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
