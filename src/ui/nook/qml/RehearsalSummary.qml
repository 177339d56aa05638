import QtQuick
import QtQuick.Layouts

// How the last rehearsal went: what was covered, how long it took, what was dropped. Enter
// goes on to the next question, Escape is done; Tab reaches each button.
Item {
    id: summary
    implicitWidth: 640
    // The room between the summary's edges and its content; the notices under it keep the same.
    readonly property real inset: 24
    Component.onCompleted: forceActiveFocus()
    Keys.onReturnPressed: nook.rehearseNext()
    Keys.onEnterPressed: nook.rehearseNext()
    Keys.onEscapePressed: nook.finishRehearsal()

    function act(index) {
        if (index === 0) nook.rehearseAgain()
        else if (index === 1) nook.rehearseNext()
        else nook.finishRehearsal()
    }
    implicitHeight: column.implicitHeight + 48

    ColumnLayout {
        id: column
        x: summary.inset
        y: summary.inset
        width: 592
        spacing: 18

        ColumnLayout {
            spacing: 4
            Text {
                objectName: "summaryHeader"
                text: nook.summaryHeader
                color: nook.palette.tertiary
                font.pixelSize: 11
                font.weight: Font.Medium
                font.letterSpacing: 1.5
            }
            Text {
                objectName: "summaryQuestion"
                Layout.fillWidth: true
                text: nook.summaryQuestion
                color: nook.palette.secondary
                font.pixelSize: 15
                wrapMode: Text.Wrap
            }
        }

        Text {
            objectName: "nothingHeard"
            visible: nook.summaryHeardNothing
            Layout.fillWidth: true
            text: "Nothing you said reached Quillet, so this run isn't scored. Check the microphone in Settings › Audio, then choose Again."
            color: nook.palette.orange
            font.pixelSize: 18
            font.weight: Font.Medium
            wrapMode: Text.Wrap
        }

        Text {
            objectName: "everyPointCovered"
            visible: nook.droppedBeats.length === 0 && !nook.summaryHeardNothing
            Layout.fillWidth: true
            text: "Every point covered. That's the whole game — again tomorrow."
            color: nook.palette.green
            font.pixelSize: 18
            font.weight: Font.Medium
            wrapMode: Text.Wrap
        }

        ColumnLayout {
            objectName: "droppedList"
            visible: nook.droppedBeats.length > 0
            spacing: 8
            Text {
                text: "YOU DROPPED"
                color: nook.palette.orange
                font.pixelSize: 11
                font.weight: Font.Medium
                font.letterSpacing: 1.5
            }
            Repeater {
                objectName: "droppedRows"
                model: nook.droppedBeats
                RowLayout {
                    spacing: 12
                    Rectangle {
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 8
                        width: 9; height: 9; radius: 4.5
                        color: nook.palette.orange
                    }
                    Text {
                        Layout.preferredWidth: 560
                        text: modelData
                        color: "white"
                        font.pixelSize: 21
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        RowLayout {
            spacing: 18
            Repeater {
                model: [
                    { label: "Again", icon: "again", name: "againButton" },
                    { label: "Next", icon: "next", name: "nextButton" },
                    { label: "Done", icon: "check", name: "doneButton" }
                ]
                Item {
                    id: summaryButton
                    objectName: modelData.name
                    // At least 24 high, the text centred in it.
                    implicitWidth: buttonRow.implicitWidth + 12
                    implicitHeight: Math.max(24, buttonRow.implicitHeight)
                    activeFocusOnTab: true
                    Keys.onSpacePressed: summary.act(index)
                    Keys.onReturnPressed: summary.act(index)
                    Keys.onEnterPressed: summary.act(index)
                    // Hover and keyboard focus both show, as on the Nook's other buttons.
                    Rectangle {
                        anchors.fill: parent
                        radius: 6
                        color: buttonArea.containsMouse ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                        border.width: summaryButton.activeFocus ? 1.5 : 0
                        border.color: nook.palette.secondary
                    }
                    Row {
                        id: buttonRow
                        anchors.centerIn: parent
                        spacing: 5
                        Icon { anchors.verticalCenter: parent.verticalCenter; name: modelData.icon; size: 12; weight: 2; color: buttonArea.containsMouse ? "white" : nook.palette.secondary }
                        Text { text: modelData.label; color: buttonArea.containsMouse ? "white" : nook.palette.secondary; font.pixelSize: 13; font.weight: Font.DemiBold }
                    }
                    MouseArea {
                        id: buttonArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: summary.act(index)
                    }
                }
            }
            Item { Layout.fillWidth: true }
        }
    }
}
