import QtQuick
import QtQuick.Controls.Fusion

// A help text under its control: caption size, secondary colour.
Label {
    width: parent ? parent.width : 0
    wrapMode: Text.WordWrap
    font.pixelSize: 11
    color: settings.theme.secondary
}
