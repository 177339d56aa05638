import QtQuick

// A command or a configuration to copy: selectable monospaced text in the secondary colour.
TextEdit {
    width: parent ? parent.width : 0
    readOnly: true
    selectByMouse: true
    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
    font.family: "monospace"
    font.pixelSize: Math.max(12, settings.bodyPixelSize - 1)
    color: settings.theme.secondary
    selectionColor: settings.theme.highlight
}
