import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Every answer of the bank: pick one to show it, or rehearse it out loud. The menu at the
// top switches between the default bank and the per-interview banks.
Column {
    id: picker
    width: 560
    spacing: 0
    // The panel is 900 high; the header and a little room below stay out of the list.
    property real maximumListHeight: 900 - header.height - 1 - 24

    // The header stays put; a long interview title is cut short, never the close button.
    RowLayout {
        id: header
        width: parent.width
        spacing: 0
        Column {
            id: titles
            Layout.alignment: Qt.AlignTop
            Layout.margins: 16
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            spacing: 4
            Item {
                id: menuButton
                objectName: "interviewMenuButton"
                implicitWidth: menuLabel.implicitWidth
                implicitHeight: menuLabel.implicitHeight
                width: Math.min(implicitWidth, titles.width)
                Row {
                    id: menuLabel
                    spacing: 6
                    Text {
                        objectName: "pickerTitle"
                        width: Math.min(implicitWidth, titles.width - 16)
                        text: nook.pickerTitle
                        color: "white"
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevronUpDown"
                        size: 10
                        color: nook.palette.tertiary
                    }
                }
                MouseArea { anchors.fill: parent; onClicked: interviewMenu.popup(parent, 0, parent.height + 4) }
            }
            Text {
                objectName: "bankLine"
                width: titles.width
                elide: Text.ElideRight
                text: nook.bankLine
                color: nook.palette.tertiary
                font.pixelSize: 11
            }
        }
        IconButton {
            objectName: "closePicker"
            Layout.alignment: Qt.AlignTop
            Layout.margins: 16
            icon: "xmark"
            size: 11
            color: nook.palette.tertiary
            onClicked: nook.closePicker()
        }
    }

    // Dark like the panel, wide enough for whole titles (long ones wrap), and modal: a click
    // outside it only closes it, and never reaches the row under the pointer.
    Menu {
        id: interviewMenu
        objectName: "interviewMenu"
        title: "Interview"
        modal: true
        dim: false
        width: picker.width - 32
        // Within the picker, which is all of the Nook a window without a compositor shows.
        height: Math.min(implicitHeight, Math.max(80, picker.height - menuButton.y - menuButton.height - 24))
        padding: 4
        onAboutToShow: nook.interviewMenuShown()
        background: Rectangle {
            color: "#1c1c1e"
            radius: 8
            border.color: Qt.rgba(1, 1, 1, 0.16)
        }
        Instantiator {
            model: nook.interviewItems
            delegate: MenuItem {
                id: menuItem
                objectName: "interviewMenuItem"
                text: modelData.label
                checkable: true
                checked: modelData.checked
                width: interviewMenu.availableWidth
                leftPadding: 28
                indicator: Text {
                    x: 9
                    anchors.verticalCenter: parent.verticalCenter
                    visible: menuItem.checked
                    text: "✓"
                    color: "white"
                    font.pixelSize: 12
                }
                // No submenus here; the style's arrow image would only hold a texture that the
                // software renderer keeps past the menu.
                arrow: Item {}
                contentItem: Text {
                    objectName: "interviewMenuText"
                    text: menuItem.text
                    color: "white"
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
                background: Rectangle {
                    radius: 5
                    color: menuItem.highlighted ? Qt.rgba(1, 1, 1, 0.1) : "transparent"
                }
                onTriggered: nook.chooseInterview(modelData.slug)
            }
            onObjectAdded: (index, object) => interviewMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => interviewMenu.removeItem(object)
        }
    }

    Rectangle { width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.08) }

    // As tall as its rows, up to what the panel holds; beyond that the rows scroll under the
    // header, with a scroll bar in view.
    ListView {
        id: rows
        objectName: "pickerRows"
        readonly property bool overflowing: contentHeight > height + 0.5
        width: picker.width
        height: Math.min(contentHeight, picker.maximumListHeight)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: nook.pickerAnswers
        // Opens on the guessed answer, listed first, so that Enter surfaces it.
        currentIndex: nook.pickerInitialRow
        focus: true
        keyNavigationEnabled: true
        Keys.onReturnPressed: if (currentIndex >= 0) nook.pick(currentIndex)
        Keys.onEnterPressed: if (currentIndex >= 0) nook.pick(currentIndex)
        Component.onCompleted: forceActiveFocus()
        footer: Item { width: 1; height: 8 }
        ScrollBar.vertical: ScrollBar {
            objectName: "pickerScrollBar"
            policy: rows.overflowing ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            visible: rows.overflowing
            width: 6
            padding: 0
            background: Rectangle { radius: 3; color: Qt.rgba(1, 1, 1, 0.06) }
            contentItem: Rectangle { implicitWidth: 6; radius: 3; color: Qt.rgba(1, 1, 1, 0.32) }
        }
        delegate: Item {
            objectName: "pickerRow"
            readonly property int answerIndex: index
            width: picker.width - (rows.overflowing ? 8 : 0)
            height: pickLabel.implicitHeight + 20
            Rectangle {
                objectName: "pickerHighlight"
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 6
                radius: 6
                color: Qt.rgba(1, 1, 1, 0.08)
                visible: parent.ListView.isCurrentItem
            }
            RowLayout {
                id: pickLabel
                x: 16
                y: 10
                width: parent.width - 32 - rehearseButton.width - 16
                Column {
                    spacing: 2
                    Layout.fillWidth: true
                    Text {
                        width: parent.width
                        text: modelData.question
                        color: "white"
                        font.pixelSize: 14
                        wrapMode: Text.Wrap
                    }
                    Text {
                        text: modelData.points
                        color: nook.palette.tertiary
                        font.pixelSize: 10
                    }
                }
                Icon {
                    objectName: "pickCheck"
                    clipped: true
                    visible: modelData.active
                    name: "check"
                    size: 11
                    weight: 2
                    color: nook.palette.tertiary
                }
            }
            MouseArea {
                anchors.fill: parent
                anchors.rightMargin: rehearseButton.width + 16
                onClicked: nook.pick(index)
            }
            IconButton {
                id: rehearseButton
                objectName: "rehearseButton"
                clipped: true
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                icon: "run"
                size: 12
                color: nook.palette.green
                tip: "Rehearse this answer out loud"
                onClicked: nook.rehearse(index)
            }
        }
    }
}
