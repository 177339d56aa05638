import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Every answer of the bank: pick one to show it, or rehearse it out loud. The menu at the
// top switches between the default bank and the per-interview banks.
Column {
    id: picker
    width: 560
    spacing: 0

    RowLayout {
        width: parent.width
        Column {
            Layout.alignment: Qt.AlignTop
            Layout.margins: 16
            spacing: 4
            Item {
                objectName: "interviewMenuButton"
                implicitWidth: menuLabel.implicitWidth
                implicitHeight: menuLabel.implicitHeight
                Row {
                    id: menuLabel
                    spacing: 6
                    Text {
                        objectName: "pickerTitle"
                        text: nook.pickerTitle
                        color: "white"
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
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
                text: nook.bankLine
                color: nook.palette.tertiary
                font.pixelSize: 11
            }
        }
        Item { Layout.fillWidth: true }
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

    Menu {
        id: interviewMenu
        objectName: "interviewMenu"
        title: "Interview"
        onAboutToShow: nook.interviewMenuShown()
        Instantiator {
            model: nook.interviewItems
            delegate: MenuItem {
                text: modelData.label
                checkable: true
                checked: modelData.checked
                onTriggered: nook.chooseInterview(modelData.slug)
            }
            onObjectAdded: (index, object) => interviewMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => interviewMenu.removeItem(object)
        }
    }

    Rectangle { width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.08) }

    Repeater {
        objectName: "pickerRows"
        model: nook.pickerAnswers
        delegate: Item {
            objectName: "pickerRow"
            width: picker.width
            height: pickLabel.implicitHeight + 20 + (index === nook.pickerAnswers.length - 1 ? 8 : 0)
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
