import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Every answer of the bank, for the keyboard first: typing filters the answers (by title,
// question and cues), the arrows move, Enter shows the selected answer, Ctrl+Enter rehearses
// it and Escape closes. Rows are one line each (the selected one shows its whole question);
// the pointer works too. The menu at the top switches between the default bank and the
// per-interview banks.
Column {
    id: picker
    width: 560
    spacing: 0
    // The room between the picker's edges and its content; the notices under it keep the same.
    readonly property real inset: 16
    // The panel is 900 high; the header, the filter and a little room below stay out of the list.
    property real maximumListHeight: 900 - header.height - 1 - filterRow.height - 24
    readonly property var answers: nook.pickerAnswers

    Component.onCompleted: filter.forceActiveFocus()

    // The header stays put; a long interview title is cut short, never the close button.
    RowLayout {
        id: header
        width: parent.width
        spacing: 0
        Column {
            id: titles
            Layout.alignment: Qt.AlignTop
            Layout.margins: picker.inset
            Layout.bottomMargin: 10
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            spacing: 4
            Item {
                id: menuButton
                objectName: "interviewMenuButton"
                implicitWidth: menuLabel.implicitWidth
                implicitHeight: Math.max(24, menuLabel.implicitHeight)
                width: Math.min(implicitWidth, titles.width)
                Row {
                    id: menuLabel
                    anchors.verticalCenter: parent.verticalCenter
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
                        color: nook.palette.secondary
                    }
                }
                MouseArea { anchors.fill: parent; onClicked: picker.openMenu() }
            }
            // A sentence (the shipped bank says how to replace it): wrapped, never cut.
            Text {
                objectName: "bankLine"
                width: titles.width
                wrapMode: Text.Wrap
                text: nook.bankLine
                color: nook.palette.tertiary
                font.pixelSize: 11
            }
        }
        IconButton {
            objectName: "closePicker"
            Layout.alignment: Qt.AlignTop
            Layout.margins: 12
            icon: "xmark"
            size: 11
            color: nook.palette.secondary
            tip: "Close (Esc)"
            onClicked: nook.closePicker()
        }
    }

    function openMenu() {
        interviewMenu.popup(menuButton, 0, menuButton.height + 4)
    }
    // The menu goes when the Nook loses the focus: a click on the desktop or another window.
    Connections {
        target: picker.Window.window
        function onActiveChanged() {
            if (picker.Window.window && !picker.Window.window.active)
                interviewMenu.close()
        }
    }

    // Dark like the panel, wide enough for whole titles (long ones wrap), and modal: a click
    // outside it only closes it, and never reaches the row under the pointer. While it is open
    // the picker grows to hold it whole.
    Menu {
        id: interviewMenu
        objectName: "interviewMenu"
        title: "Interview"
        modal: true
        dim: false
        width: picker.width - 32
        readonly property real top: menuButton.mapToItem(picker, 0, menuButton.height + 4).y
        height: Math.min(implicitHeight, 900 - top - 12)
        padding: 4
        onAboutToShow: nook.interviewMenuShown()
        onClosed: filter.forceActiveFocus()
        background: Rectangle {
            color: "#1c1c1e"
            radius: 8
            border.color: Qt.rgba(1, 1, 1, 0.3)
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
                    color: menuItem.highlighted ? Qt.rgba(1, 1, 1, 0.12) : "transparent"
                }
                // The choice reloads the bank and rebuilds these items: the menu closes first,
                // and the choice is made once it is closed.
                onTriggered: {
                    const slug = modelData.slug
                    interviewMenu.close()
                    Qt.callLater(nook.chooseInterview, slug)
                }
            }
            onObjectAdded: (index, object) => interviewMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => interviewMenu.removeItem(object)
        }
    }

    // The filter: what is typed narrows the list at once.
    Item {
        id: filterRow
        width: parent.width
        height: 34
        Rectangle {
            x: 12
            width: parent.width - 24
            height: 28
            radius: 6
            color: Qt.rgba(1, 1, 1, 0.08)
            border.color: filter.activeFocus ? Qt.rgba(1, 1, 1, 0.45) : Qt.rgba(1, 1, 1, 0.3)
            TextInput {
                id: filter
                objectName: "pickerFilter"
                x: 10
                width: parent.width - 20
                anchors.verticalCenter: parent.verticalCenter
                color: "white"
                selectionColor: nook.palette.blue
                font.pixelSize: 13
                clip: true
                text: nook.pickerFilter
                onTextEdited: {
                    nook.pickerFilter = text
                    rows.currentIndex = 0
                }
                Keys.onUpPressed: rows.currentIndex = Math.max(0, rows.currentIndex - 1)
                Keys.onDownPressed: rows.currentIndex = Math.min(rows.count - 1, rows.currentIndex + 1)
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_PageDown || event.key === Qt.Key_PageUp) {
                        const step = Math.max(1, Math.floor(rows.height / 30) - 1)
                        rows.currentIndex = Math.max(0, Math.min(rows.count - 1,
                            rows.currentIndex + (event.key === Qt.Key_PageDown ? step : -step)))
                        event.accepted = true
                    } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        const chosen = picker.answers[rows.currentIndex]
                        if (chosen !== undefined) {
                            if (event.modifiers & Qt.ControlModifier)
                                nook.rehearse(chosen.row)
                            else
                                nook.pick(chosen.row)
                        }
                        event.accepted = true
                    } else if (event.key === Qt.Key_Escape) {
                        nook.closePicker()
                        event.accepted = true
                    }
                }
                Text {
                    objectName: "pickerFilterHint"
                    visible: filter.text.length === 0
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    elide: Text.ElideRight
                    text: "Type to filter · ↑↓ to choose · Enter to show · Ctrl+Enter to rehearse · Esc"
                    color: nook.palette.tertiary
                    font.pixelSize: 12
                }
            }
        }
    }

    Rectangle { width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.08) }

    // As tall as its rows, up to what the panel holds; beyond that the rows scroll under the
    // header, with a scroll bar in view, and the selected row is kept in sight.
    ListView {
        id: rows
        objectName: "pickerRows"
        readonly property bool overflowing: contentHeight > height + 0.5
        width: picker.width
        height: Math.min(contentHeight, picker.maximumListHeight)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: picker.answers
        currentIndex: 0
        onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
        header: Item { width: 1; height: 4 }
        footer: Item {
            width: picker.width
            height: rows.count === 0 ? 40 : 8
            Text {
                objectName: "pickerNoMatch"
                visible: rows.count === 0
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                text: nook.bankSize === 0 ? "The bank has no answers." : "No answer matches “" + nook.pickerFilter + "”."
                color: nook.palette.secondary
                font.pixelSize: 13
            }
        }
        ScrollBar.vertical: ScrollBar {
            objectName: "pickerScrollBar"
            policy: rows.overflowing ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            visible: rows.overflowing
            width: 6
            padding: 0
            background: Rectangle { radius: 3; color: Qt.rgba(1, 1, 1, 0.06) }
            contentItem: Rectangle { implicitWidth: 6; radius: 3; color: Qt.rgba(1, 1, 1, 0.5) }
        }
        delegate: Item {
            id: rowItem
            objectName: "pickerRow"
            readonly property int answerIndex: modelData.row
            readonly property bool selected: ListView.isCurrentItem
            readonly property bool open: selected || hover.containsMouse
            width: picker.width - (rows.overflowing ? 8 : 0)
            height: Math.max(30, question.implicitHeight + 10)
            Rectangle {
                objectName: "pickerRowHighlight"
                x: 6
                width: parent.width - 12
                height: parent.height
                radius: 6
                // The selected row is filled and outlined; the row under the pointer only lit,
                // so that the two never look alike.
                color: rowItem.selected ? Qt.rgba(1, 1, 1, 0.14) : hover.containsMouse ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
                border.width: rowItem.selected ? 1 : 0
                border.color: Qt.rgba(1, 1, 1, 0.4)
            }
            Text {
                id: question
                objectName: "pickerQuestion"
                x: 16
                y: 5
                width: guessTag.x - x - 10
                text: modelData.question
                color: "white"
                font.pixelSize: 14
                // One line each; the selected or pointed-at row shows its whole question.
                wrapMode: rowItem.open ? Text.Wrap : Text.NoWrap
                elide: rowItem.open ? Text.ElideNone : Text.ElideRight
                maximumLineCount: rowItem.open ? 6 : 1
            }
            Text {
                id: guessTag
                objectName: "pickerGuessTag"
                visible: modelData.guess
                anchors.right: points.left
                anchors.rightMargin: visible ? 8 : 0
                width: visible ? implicitWidth : 0
                y: points.y
                text: "guess"
                color: nook.palette.yellow
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
            Text {
                id: points
                objectName: "pickerPoints"
                anchors.right: check.left
                anchors.rightMargin: 8
                y: 5 + (question.font.pixelSize - font.pixelSize) / 2 + 1
                text: modelData.points
                color: nook.palette.tertiary
                font.pixelSize: 11
            }
            Item {
                id: check
                anchors.right: rehearseButton.left
                anchors.rightMargin: 4
                y: 5
                width: 14
                height: 18
                Icon {
                    objectName: "pickCheck"
                    anchors.centerIn: parent
                    clipped: true
                    visible: modelData.active
                    name: "check"
                    size: 11
                    weight: 2
                    color: nook.palette.secondary
                }
            }
            MouseArea {
                id: hover
                anchors.fill: parent
                anchors.rightMargin: rehearseButton.width + 12
                hoverEnabled: true
                onClicked: nook.pick(modelData.row)
            }
            IconButton {
                id: rehearseButton
                objectName: "rehearseButton"
                clipped: true
                anchors.right: parent.right
                anchors.rightMargin: 10
                y: 3
                icon: "run"
                size: 12
                color: nook.palette.green
                tip: "Rehearse this answer out loud (Ctrl+Enter)"
                onClicked: nook.rehearse(modelData.row)
            }
        }
    }

    // Room for the open interview menu below the rows.
    Item {
        objectName: "menuRoom"
        width: 1
        height: interviewMenu.visible ? Math.max(0, interviewMenu.top + interviewMenu.implicitHeight + 12 - (rows.y + rows.height)) : 0
    }
}
