import QtQuick

// A tooltip under the item it explains, on the panel beside the Nook's content, never over
// it: the pill is one line high, and a tip inside it would hide the very controls it names.
// Only where the panel ends below does it go above. Without a compositor the window is cut to
// the content, so the tip reports its box and the panel shows that box too. Dark like the
// panel; `shown` follows the pointer, and the tip appears after a short rest.
Rectangle {
    id: tip
    objectName: "toolTip"
    property Item target
    property string text
    property bool shown

    // The panel: the parent of the Nook's content.
    readonly property Item area: {
        let item = target
        while (item && item.objectName !== "content")
            item = item.parent
        return item ? item.parent : null
    }
    parent: area
    z: 1000
    visible: rested.ready && shown && text.length > 0 && area !== null
    radius: 6
    color: "#262628"
    border.color: Qt.rgba(1, 1, 1, 0.3)
    width: Math.min(label.implicitWidth + 16, 420)
    height: label.implicitHeight + 10

    readonly property rect spot: visible ? target.mapToItem(area, 0, 0, target.width, target.height) : Qt.rect(0, 0, 0, 0)
    // Below the content's bottom edge, so that it covers nothing of the Nook.
    readonly property real contentBottom: {
        let item = target
        while (item && item.objectName !== "content")
            item = item.parent
        return item && visible ? item.mapToItem(area, 0, item.height).y : 0
    }
    // An item near the content's bottom edge (the pill, the card bar) has its tip below the
    // content; any other, just below itself.
    readonly property real below: contentBottom - (spot.y + spot.height) < 24 ? contentBottom + 6 : spot.y + spot.height + 4
    readonly property bool fitsBelow: !area || below + height <= area.height - 4
    x: area ? Math.max(4, Math.min(spot.x + spot.width / 2 - width / 2, area.width - width - 4)) : 0
    y: fitsBelow ? below : Math.max(4, spot.y - 4 - height)

    onVisibleChanged: report()
    onXChanged: report()
    onYChanged: report()
    onWidthChanged: report()
    onHeightChanged: report()
    Component.onDestruction: if (visible) nook.reportToolTip(0, 0, 0, 0)
    function report() {
        if (visible)
            nook.reportToolTip(x, y, width, height)
        else
            nook.reportToolTip(0, 0, 0, 0)
    }

    Text {
        id: label
        x: 8
        y: 5
        width: tip.width - 16
        text: tip.text
        color: "white"
        font.pixelSize: 12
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
