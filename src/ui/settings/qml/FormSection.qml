import QtQuick
import QtQuick.Controls.Fusion

// A titled group of rows on a rounded card, as a grouped form draws it.
Column {
    id: section
    property string title
    default property alias content: rows.data
    width: parent ? parent.width : 0
    spacing: 6
    bottomPadding: 14

    Label {
        text: section.title
        visible: section.title !== ""
        font.bold: true
        color: settings.theme.text
        width: parent.width
        wrapMode: Text.WordWrap
    }
    Rectangle {
        width: parent.width
        height: rows.implicitHeight + 20
        radius: 8
        color: settings.theme.base
        border.color: settings.theme.border
        Column {
            id: rows
            x: 12
            y: 10
            width: parent.width - 24
            spacing: 10
        }
    }
}
