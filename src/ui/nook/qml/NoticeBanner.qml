import QtQuick
import QtQuick.Layouts

// A notice under the main area, tinted, with its own Dismiss; as wide as its owner makes it.
// Its content keeps the main area's padding (`inset`), the symbol in a slot as wide as the
// grip's, so that it stands under the grip's mark and the text starts where the status does.
Rectangle {
    id: banner
    property string icon
    property alias text: label.text
    property color tint
    property real inset: 18
    // Its share of the Nook's height: nothing while hidden.
    readonly property real shownHeight: visible ? height : 0
    signal dismissed()

    implicitWidth: 440
    implicitHeight: row.implicitHeight + 14
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.13)
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: banner.inset
        anchors.rightMargin: banner.inset
        spacing: 8
        Item {
            implicitWidth: 24
            implicitHeight: 11
            Icon { objectName: "noticeIcon"; anchors.centerIn: parent; name: banner.icon; size: 11; color: banner.tint }
        }
        Text {
            id: label
            objectName: "noticeText"
            Layout.fillWidth: true
            color: "white"
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
        Item { Layout.minimumWidth: 8 }
        Text {
            objectName: "dismiss"
            text: "Dismiss"
            color: nook.palette.secondary
            font.pixelSize: 11
            // The whole 24-point target around the word takes the click.
            MouseArea {
                anchors.centerIn: parent
                width: Math.max(parent.width + 12, 24)
                height: Math.max(parent.height, 24)
                onClicked: banner.dismissed()
            }
        }
    }
}
