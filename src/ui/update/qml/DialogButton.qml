import QtQuick
import QtQuick.Controls.Fusion

// A dialog's push button. The default one is filled with the highlight, the other sits on the
// card colour; both change under the pointer and when pressed, and wear the focus ring while
// the keyboard is on them. Return and Enter press the button that has the focus, as Space does.
Button {
    id: button
    property var theme
    property bool dark
    property bool isDefault: false

    hoverEnabled: true
    leftPadding: 16
    rightPadding: 16
    topPadding: 7
    bottomPadding: 7
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    contentItem: Text {
        objectName: button.objectName + "-text"
        text: button.text
        font: button.font
        // On the dark scheme's lighter highlight, white would not stand out: the window's
        // colour does.
        color: !button.isDefault ? button.theme.text : button.dark ? button.theme.window : "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        objectName: button.objectName + "-background"
        implicitWidth: 88
        implicitHeight: 30
        radius: 6
        readonly property color highlight: button.theme.highlight
        readonly property color fill: button.isDefault ? highlight : button.theme.base
        // Under the pointer the default darkens (lightens on dark) and the other takes a tint of
        // the highlight; pressed, a step further.
        readonly property real step: button.down ? 2 : button.hovered ? 1 : 0
        color: button.isDefault
               ? (button.dark ? Qt.lighter(fill, 1 + 0.1 * step) : Qt.darker(fill, 1 + 0.12 * step))
               : Qt.tint(fill, Qt.rgba(highlight.r, highlight.g, highlight.b, 0.12 * step))
        border.width: 1
        border.color: button.isDefault || step > 0 ? button.theme.highlight : button.theme.border

        Rectangle {
            objectName: button.objectName + "-focusRing"
            visible: button.visualFocus
            anchors.fill: parent
            anchors.margins: -3
            radius: 8
            color: "transparent"
            border.width: 2
            border.color: button.theme.highlight
        }
    }
}
