import QtQuick

// A tooltip drawn inside the Nook's own content, never past it: without a compositor the
// window is cut to the content, so anything outside would not be seen. It goes below the item
// it explains when there is room, else above it, else beside it across the bar; dark like the
// panel. `shown` follows the pointer; the tip appears after a short rest.
Rectangle {
    id: tip
    objectName: "toolTip"
    property Item target
    property string text
    property bool shown

    readonly property Item area: {
        let item = target
        while (item && item.objectName !== "content")
            item = item.parent
        return item
    }
    parent: area
    z: 1000
    visible: rested.ready && shown && text.length > 0 && area !== null
    radius: 6
    color: "#262628"
    border.color: Qt.rgba(1, 1, 1, 0.16)
    width: Math.min(label.implicitWidth + 16, area ? area.width - 8 : 400)
    height: label.implicitHeight + 10

    readonly property rect spot: visible ? target.mapToItem(area, 0, 0, target.width, target.height) : Qt.rect(0, 0, 0, 0)
    x: {
        if (!area)
            return 0
        const besideOnly = spot.y + spot.height + 4 + height > area.height - 4 && spot.y - 4 - height < 4
        const wanted = besideOnly ? spot.x - width - 6 : spot.x + spot.width / 2 - width / 2
        return Math.max(4, Math.min(wanted, area.width - width - 4))
    }
    y: {
        if (!area)
            return 0
        if (spot.y + spot.height + 4 + height <= area.height - 4)
            return spot.y + spot.height + 4
        if (spot.y - 4 - height >= 4)
            return spot.y - 4 - height
        return Math.max(4, Math.min(spot.y + spot.height / 2 - height / 2, area.height - height - 4))
    }

    Text {
        id: label
        x: 8
        y: 5
        width: tip.width - 16
        text: tip.text
        color: "white"
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }
    onShownChanged: if (!shown) rested.ready = false
    Timer {
        id: rested
        property bool ready
        interval: 500
        running: tip.shown && !ready
        onTriggered: ready = true
    }
}
