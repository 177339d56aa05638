import QtQuick
import QtQuick.Controls.Fusion

// A pop-up picker over a list of {text, value}, showing `selected` and reporting a choice.
// The shown entry follows `selected` (a value not in the list shows nothing chosen): it is set
// again whenever the selection or the list changes, and after each choice, which the
// receiver may refuse.
ComboBox {
    id: picker
    property string selected
    signal chosen(string value)
    textRole: "text"
    valueRole: "value"
    // One width for every picker, so that they line up, wide enough for entries such as
    // "Auto (highest-priority running)"; narrower only where the row leaves less room.
    readonly property real room: parent && parent.parent && parent.parent.room !== undefined ? parent.parent.room : 230
    implicitWidth: Math.max(180, Math.min(280, room))
    // A drawn arrow: the style's own is an image whose texture Qt keeps past the window.
    indicator: Text {
        x: picker.width - width - 8
        y: (picker.height - height) / 2
        text: "▾"
        color: picker.palette.buttonText
    }
    // A long entry wraps short of the arrow rather than running under it, the picker growing
    // to hold it; past three lines it ends in an ellipsis and shows whole on hover.
    ToolTip.visible: hovered && !popup.visible && shownText.truncated
    ToolTip.text: displayText
    ToolTip.delay: 500
    contentItem: Text {
        id: shownText
        leftPadding: 6
        rightPadding: picker.indicator.width + 12
        topPadding: lineCount > 1 ? 4 : 0
        bottomPadding: lineCount > 1 ? 4 : 0
        text: picker.displayText
        font: picker.font
        color: picker.palette.buttonText
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
    }
    // Entries wrap: a model's note is longer than the picker is wide.
    delegate: ItemDelegate {
        required property var modelData
        required property int index
        width: ListView.view ? ListView.view.width : picker.width
        highlighted: picker.highlightedIndex === index
        contentItem: Text {
            text: modelData.text
            font: picker.font
            color: highlighted ? picker.palette.highlightedText : picker.palette.text
            wrapMode: Text.Wrap
        }
    }
    onSelectedChanged: sync()
    onModelChanged: sync()
    onCountChanged: sync()
    Component.onCompleted: sync()
    onActivated: {
        chosen(currentValue)
        sync() // the receiver may have refused the choice
    }
    function sync() {
        currentIndex = indexIn(model, selected)
    }
    function indexIn(list, value) {
        for (let i = 0; i < list.length; ++i)
            if (list[i].value === value)
                return i
        return -1
    }
}
