import QtQuick
import QtQuick.Layouts

// The slim status bar: grip, status, flash, controls. A tap anywhere on it folds or unfolds
// an active card.
Item {
    id: bar
    // The room between the bar's edges and its content; the notices under it keep the same.
    readonly property real inset: 18
    implicitHeight: 40
    // 440 wide while the status fits, so that the controls stay where the pointer expects
    // them; wider for a status and a flash that would not fit, such as "listening · Chromium"
    // beside the no-match hint, up to the card's width, the widest the Nook gets. Beyond that
    // the status gives way first, down to its first word (whole on hover); then the flash,
    // which keeps its end, the key to press.
    readonly property real widest: 760
    implicitWidth: Math.max(440, Math.min(widest, row.implicitWidth + 2 * inset))
    // What the flash may take at most: the widest bar less everything else at its narrowest.
    readonly property real flashRoom: widest - 2 * inset - grip.implicitWidth
        - (nook.listening ? waveform.implicitWidth : statusDot.width) - statusLeast
        - spacer.Layout.minimumWidth - controls.implicitWidth - 5 * row.spacing
    readonly property real statusLeast: Math.min(status.implicitWidth, firstWord.advanceWidth)
    TextMetrics {
        id: firstWord
        font: status.font
        text: status.text.split(" ")[0] + "…"
    }

    MouseArea {
        objectName: "pillTapArea"
        anchors.fill: parent
        onClicked: nook.tapPill()
    }
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: bar.inset
        anchors.rightMargin: bar.inset
        spacing: 10
        DragGrip { id: grip; objectName: "grip" }
        MiniWaveform {
            id: waveform
            objectName: "waveform"
            visible: nook.listening
        }
        Rectangle {
            id: statusDot
            objectName: "statusDot"
            visible: !nook.listening
            width: 9
            height: 9
            radius: 4.5
            color: nook.statusDotColor
        }
        Text {
            id: status
            objectName: "statusText"
            Layout.fillWidth: true
            Layout.minimumWidth: bar.statusLeast
            text: nook.statusTitle
            color: nook.failed ? nook.palette.red : nook.statusColor
            font.pixelSize: 12
            font.weight: Font.Medium
            elide: Text.ElideRight
            MouseArea {
                id: statusHover
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.NoButton // a tap still reaches the bar
            }
            NookToolTip {
                objectName: "statusToolTip"
                target: status
                text: nook.statusDetail.length > 0 ? nook.statusDetail : status.truncated ? status.text : ""
                shown: statusHover.containsMouse
            }
        }
        // The flash fades in; once gone, its last text fades out in its place.
        Item {
            implicitWidth: flash.text.length > 0 ? flash.implicitWidth : fading.implicitWidth
            implicitHeight: flash.implicitHeight
            // As wide as its text, narrower only where the bar is at its widest (a layout item
            // that does not fill is held at its preferred width, so this one fills up to it).
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            Layout.minimumWidth: Math.min(implicitWidth, bar.flashRoom)
            visible: flash.text.length > 0 || fadeOut.running
            Text {
                id: flash
                objectName: "flashText"
                property string previous
                property color previousColor
                width: parent.width
                elide: Text.ElideMiddle
                text: nook.flashText
                color: nook.flashColor
                visible: text.length > 0
                font.pixelSize: 12
                font.weight: Font.DemiBold
                opacity: visible ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                onTextChanged: {
                    if (flash.text.length === 0 && flash.previous.length > 0) {
                        fading.text = flash.previous
                        fading.color = flash.previousColor
                        fadeOut.restart()
                    }
                    flash.previous = flash.text
                    flash.previousColor = flash.color
                }
                onColorChanged: flash.previousColor = flash.color
            }
            Text {
                id: fading
                objectName: "fadingFlash"
                visible: fadeOut.running
                width: parent.width
                elide: Text.ElideMiddle
                font: flash.font
                opacity: 0
                NumberAnimation on opacity {
                    id: fadeOut
                    running: false
                    from: 1
                    to: 0
                    duration: 200
                    easing.type: Easing.InOutQuad
                }
            }
        }
        Item { id: spacer; Layout.minimumWidth: 16 }
        ControlButtons { id: controls; objectName: "controls" }
    }
    // Over the whole bar, contents included; it takes no clicks.
    ShimmerBand {
        objectName: "shimmer"
        anchors.fill: parent
        visible: nook.working
    }
}
