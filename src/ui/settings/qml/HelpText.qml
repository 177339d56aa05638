import QtQuick
import QtQuick.Controls.Fusion

// A help text under its control: a step smaller than the body text, secondary colour,
// wrapped, never cut.
Label {
    width: parent ? parent.width : 0
    wrapMode: Text.WordWrap
    font.pixelSize: Math.max(12, settings.bodyPixelSize - 1)
    color: settings.theme.secondary
}
