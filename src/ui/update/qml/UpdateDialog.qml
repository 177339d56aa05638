import QtQuick
import QtQuick.Controls.Fusion

// What an update check found: a heading, the details under it and one or two buttons along the
// bottom, on the settings window's colours for the desktop's light or dark scheme. The dialog
// is as wide as its widest line needs, between `narrowest` and `widest` (so short lines stay
// whole on one line and longer ones wrap); details taller than `tallest` leaves room for
// scroll. Nothing comes nearer an edge than `margin`.
// Return presses the button with the focus (the default one until Tab moves on), Escape
// closes; Up, Down, Page Up and Page Down scroll long details.
Rectangle {
    id: dialog
    objectName: "updateDialog"

    property string heading
    property string details
    property string acceptText: "OK"
    property string rejectText // empty: the default button alone
    property var theme
    property bool dark
    property int bodyPixelSize: 13
    property int widest: 480
    property int tallest: 600

    // The default button, or the dialog's close (Escape, the other button).
    signal accepted()
    signal rejected()

    readonly property int margin: 24
    readonly property int narrowest: Math.min(360, widest)

    // Ready for a new outcome: the keyboard on the default button, the details at their top.
    function present() {
        detailsBox.contentY = 0
        acceptButton.forceActiveFocus()
    }

    implicitWidth: Math.max(narrowest, Math.min(widest, Math.ceil(Math.max(
        headingProbe.implicitWidth, detailsProbe.implicitWidth, buttons.implicitWidth)) + 2 * margin))
    implicitHeight: buttons.y + buttons.height + margin
    color: theme.window
    palette.window: theme.window
    palette.windowText: theme.text
    palette.base: theme.base
    palette.text: theme.text
    palette.button: theme.base
    palette.buttonText: theme.text
    palette.highlight: theme.highlight
    palette.mid: theme.border
    palette.dark: dark ? "#1c1c1c" : "#b8b6b2"

    Keys.onEscapePressed: dialog.rejected()
    Keys.onUpPressed: scroll(-40)
    Keys.onDownPressed: scroll(40)
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_PageUp || event.key === Qt.Key_PageDown) {
            scroll((event.key === Qt.Key_PageUp ? -1 : 1) * (detailsBox.height - 20))
            event.accepted = true
        }
    }
    function scroll(by) {
        detailsBox.contentY = Math.max(0, Math.min(detailsBox.contentHeight - detailsBox.height,
                                                   detailsBox.contentY + by))
    }

    // The texts' widths unwrapped, which the dialog's width follows.
    Text { id: headingProbe; visible: false; text: dialog.heading; font: headingLabel.font }
    Text { id: detailsProbe; visible: false; text: dialog.details; font: detailsLabel.font }

    Label {
        id: headingLabel
        objectName: "updateHeading"
        x: dialog.margin
        y: dialog.margin
        width: dialog.width - 2 * dialog.margin
        text: dialog.heading
        wrapMode: Text.Wrap
        font.pixelSize: dialog.bodyPixelSize + 2
        font.bold: true
        color: dialog.theme.text
    }

    Flickable {
        id: detailsBox
        objectName: "updateDetailsBox"
        x: dialog.margin
        y: headingLabel.y + headingLabel.height + (dialog.details === "" ? 0 : 10)
        width: dialog.width - 2 * dialog.margin
        // The buttons' row, its gap and the margin stay below, whatever the details' length.
        readonly property real room: dialog.tallest - y - 20 - buttons.height - dialog.margin
        visible: dialog.details !== ""
        height: dialog.details === "" ? 0 : Math.max(0, Math.min(detailsLabel.height, room))
        contentWidth: width
        contentHeight: detailsLabel.height
        clip: true
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: detailsBar

        Label {
            id: detailsLabel
            objectName: "updateDetails"
            width: detailsBox.width
            text: dialog.details
            wrapMode: Text.Wrap
            font.pixelSize: dialog.bodyPixelSize
            color: dialog.theme.text
        }
    }
    // In the right margin, clear of the text.
    ScrollBar {
        id: detailsBar
        objectName: "updateDetailsBar"
        x: dialog.width - dialog.margin + 8
        y: detailsBox.y
        width: 8
        height: detailsBox.height
        orientation: Qt.Vertical
        policy: detailsBox.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }

    Row {
        id: buttons
        objectName: "updateButtons"
        x: dialog.width - dialog.margin - width
        y: detailsBox.y + detailsBox.height + 20
        spacing: 8
        DialogButton {
            objectName: "rejectButton"
            visible: dialog.rejectText !== ""
            text: dialog.rejectText
            theme: dialog.theme
            dark: dialog.dark
            font.pixelSize: dialog.bodyPixelSize
            onClicked: dialog.rejected()
        }
        DialogButton {
            id: acceptButton
            objectName: "acceptButton"
            focus: true
            isDefault: true
            text: dialog.acceptText
            theme: dialog.theme
            dark: dialog.dark
            font.pixelSize: dialog.bodyPixelSize
            onClicked: dialog.accepted()
        }
    }
}
