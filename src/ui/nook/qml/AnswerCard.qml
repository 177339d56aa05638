import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The active answer: the question, the clock, and the points still to make. The card is as
// tall as what it holds, up to `tallest` (its owner keeps the whole Nook within part of the
// screen): as beats leave it shrinks with them, leaving no empty band over the call.
Item {
    id: card
    implicitWidth: 760
    property real tallest: 500
    implicitHeight: Math.min(tallest, layout.implicitHeight + 48)

    ColumnLayout {
        id: layout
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
            Layout.preferredHeight: list.contentHeight
            Layout.minimumHeight: Math.min(list.contentHeight, 80)
        ListView {
            id: list
            objectName: "beatList"
            readonly property bool overflowing: contentHeight > height + 0.5
            anchors.fill: parent
            clip: true
            // The gap under each row belongs to its slot, so that a leaving row takes its gap
            // with it and nothing jumps once it is gone.
            spacing: 0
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
                // At least 3 : 1 against the panel, over any desktop.
                contentItem: Rectangle {
                    implicitWidth: 6
                    radius: 3
                    color: Qt.rgba(1, 1, 1, scrollBar.pressed ? 0.65 : 0.5)
                }
            }
            delegate: Item {
                id: slot
                objectName: "beatSlot"
                // A leaving beat fades while its slot closes: the rows below glide up into the
                // gap, never past their final place, and nothing crosses the rows above. A beat
                // that comes back opens its slot the same way.
                property real openness: 1
                width: ListView.view.width - (list.overflowing ? 14 : 0)
                height: (row.implicitHeight + 10) * openness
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
                ListView.onAdd: if (list.ready) entering.start()
                SequentialAnimation {
                    id: leaving
                    PropertyAction { target: slot; property: "ListView.delayRemove"; value: true }
                    ParallelAnimation {
                        NumberAnimation { target: row; property: "opacity"; to: 0; duration: 180; easing.type: Easing.OutQuad }
                        NumberAnimation { target: slot; property: "openness"; to: 0; duration: 320; easing.type: Easing.InOutCubic }
                    }
                    PropertyAction { target: slot; property: "ListView.delayRemove"; value: false }
                }
                ParallelAnimation {
                    id: entering
                    NumberAnimation { target: slot; property: "openness"; from: 0; to: 1; duration: 320; easing.type: Easing.InOutCubic }
                    NumberAnimation { target: row; property: "opacity"; from: 0; to: 1; duration: 320; easing.type: Easing.InQuad }
                }
            }
            // The rows of a card shown anew are simply there.
            property bool ready: false
            Component.onCompleted: ready = true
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
            Layout.topMargin: -10 // the last row's slot ends in its gap already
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
            Layout.preferredHeight: 120
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: "All points covered — land it and stop talking."
            color: nook.palette.secondary
            font.pixelSize: 18
            font.weight: Font.Medium
        }
    }
}
