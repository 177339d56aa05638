import QtQuick
import QtQuick.Layouts

// The slim status bar: grip, status, flash, controls. A tap anywhere on it folds or unfolds
// an active card.
Item {
    id: bar
    implicitHeight: 40
    implicitWidth: Math.max(340, row.implicitWidth + 36)

    MouseArea {
        objectName: "pillTapArea"
        anchors.fill: parent
        onClicked: nook.tapPill()
    }
    ShimmerBand {
        objectName: "shimmer"
        anchors.fill: parent
        visible: nook.working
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
            objectName: "statusText"
            text: nook.statusText
            color: nook.statusColor
            font.pixelSize: 12
            font.weight: Font.Medium
        }
        Text {
            objectName: "flashText"
            text: nook.flashText
            color: nook.flashColor
            visible: text.length > 0
            font.pixelSize: 12
            font.weight: Font.DemiBold
            opacity: visible ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 16 }
        ControlButtons {}
    }
}
