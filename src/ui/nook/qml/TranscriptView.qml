import QtQuick
import QtQuick.Controls

// What each channel was heard saying, line by line. New lines scroll into view.
ListView {
    id: transcript
    implicitWidth: 760
    implicitHeight: 240
    clip: true
    spacing: 6
    topMargin: 10
    bottomMargin: 10
    model: nook.transcript
    property bool following: false
    ScrollBar.vertical: ScrollBar {
        objectName: "transcriptScrollBar"
        policy: ScrollBar.AsNeeded
        visible: size < 1 // only while there are lines out of sight
        width: 6
        padding: 0
        background: Rectangle { radius: 3; color: Qt.rgba(1, 1, 1, 0.06) }
        contentItem: Rectangle { implicitWidth: 6; radius: 3; color: Qt.rgba(1, 1, 1, 0.5) }
    }

    delegate: Row {
        x: 16
        width: transcript.width - 32
        spacing: 8
        Text {
            objectName: "mark"
            width: 30
            text: model.mark
            color: model.markColor
            font.pixelSize: 10
            font.weight: Font.Medium
        }
        Text {
            objectName: "lineText"
            width: parent.width - 38
            text: model.text
            color: nook.palette.secondary
            font.pixelSize: 10
            wrapMode: Text.Wrap
        }
    }

    Text {
        objectName: "transcriptPlaceholder"
        visible: transcript.count === 0
        x: 16
        y: 10
        // Says what will show here, not just a lone word.
        width: parent.width - 32
        text: "Transcript — what you and the interviewer say appears here as it is heard."
        color: nook.palette.tertiary
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }

    NumberAnimation {
        id: follow
        target: transcript
        property: "contentY"
        duration: 250
        easing.type: Easing.InOutQuad
    }
    // The count changes while the list lays itself out, when it can't be repositioned yet:
    // the scroll waits for the layout to finish.
    onCountChanged: {
        if (following && count > 0)
            Qt.callLater(scrollToNewest)
    }
    function scrollToNewest() {
        const from = contentY
        positionViewAtIndex(count - 1, ListView.End)
        const to = contentY
        contentY = from
        follow.from = from
        follow.to = to
        follow.restart()
    }
    // Opening the transcript shows the top; only lines arriving afterwards are followed.
    Component.onCompleted: Qt.callLater(() => following = true)
}
