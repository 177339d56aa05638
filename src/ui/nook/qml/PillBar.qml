import QtQuick
import QtQuick.Layouts

// The slim status bar: grip, status, flash, controls. A tap anywhere on it folds or unfolds
// an active card.
Item {
    id: bar
    implicitHeight: 40
    // 440 wide while the status fits, so that the controls stay where the pointer expects
    // them; wider (up to 600) for a status that would not fit, such as a failure's title
    // beside the no-match hint. Anything longer is cut short, whole on hover.
    implicitWidth: Math.max(440, Math.min(600, row.implicitWidth + row.anchors.leftMargin + row.anchors.rightMargin))

    MouseArea {
        objectName: "pillTapArea"
        anchors.fill: parent
        onClicked: nook.tapPill()
    }
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        spacing: 10
        DragGrip {}
        MiniWaveform {
            objectName: "waveform"
            visible: nook.listening
        }
        Rectangle {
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
            Layout.minimumWidth: 40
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
            visible: flash.text.length > 0 || fadeOut.running
            Text {
                id: flash
                objectName: "flashText"
                property string previous
                property color previousColor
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
        Item { Layout.minimumWidth: 16 }
        ControlButtons { objectName: "controls" }
    }
    // Over the whole bar, contents included; it takes no clicks.
    ShimmerBand {
        objectName: "shimmer"
        anchors.fill: parent
        visible: nook.working
    }
}
