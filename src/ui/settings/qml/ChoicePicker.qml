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
    implicitWidth: 230
    // A drawn arrow: the style's own is an image whose texture Qt keeps past the window.
    indicator: Text {
        x: picker.width - width - 8
        y: (picker.height - height) / 2
        text: "▾"
        color: picker.palette.buttonText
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
