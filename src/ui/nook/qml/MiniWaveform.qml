import QtQuick

// The microphone's last five levels as red bars, oldest first.
Item {
    implicitWidth: 20
    implicitHeight: 14
    Row {
        anchors.centerIn: parent
        spacing: 2
        Repeater {
            objectName: "waveformBars"
            model: nook.waveform
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 2.5
                height: modelData
                radius: 1.25
                color: nook.palette.red
                Behavior on height { NumberAnimation { duration: 80 } }
            }
        }
    }
}
