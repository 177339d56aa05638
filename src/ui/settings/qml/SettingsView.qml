import QtQuick
import QtQuick.Controls.Fusion

// The settings window: three tabs over the session controller. Only the shown tab exists, so
// a tab appearing refreshes what it lists and the Audio tab going away ends the mic test.
// Each tab keeps its own scroll position; Ctrl+Tab, Ctrl+Shift+Tab and Ctrl+PgDown/PgUp
// switch tabs; the control with the keyboard focus wears a ring and is scrolled into view.
Rectangle {
    id: root
    objectName: "settingsView"
    width: 480
    height: 640
    readonly property var theme: settings.theme
    color: theme.window
    palette.window: theme.window
    palette.windowText: theme.text
    palette.base: theme.base
    palette.alternateBase: theme.window
    palette.text: theme.text
    palette.button: theme.base
    palette.buttonText: theme.text
    palette.highlight: theme.highlight
    palette.highlightedText: "white"
    palette.light: settings.dark ? "#4a4a4a" : "#ffffff"
    palette.midlight: settings.dark ? "#3a3a3a" : "#ececec"
    palette.mid: theme.border
    palette.dark: settings.dark ? "#1c1c1c" : "#b8b6b2"
    palette.shadow: "#000000"
    palette.placeholderText: theme.tertiary
    palette.toolTipBase: theme.base
    palette.toolTipText: theme.text

    TabBar {
        id: tabs
        objectName: "tabs"
        width: parent.width
        property var scrollPositions: [0, 0, 0]
        property int shownIndex: 0
        background: Rectangle {
            color: root.theme.window
            Rectangle { width: parent.width; height: 1; anchors.bottom: parent.bottom; color: root.theme.border }
        }
        Repeater {
            model: ["General", "Audio", "Bank"]
            TabButton {
                id: tabButton
                objectName: ["generalTabButton", "audioTabButton", "bankTabButton"][index]
                text: modelData
                topPadding: 9
                bottomPadding: 9
                contentItem: Text {
                    text: tabButton.text
                    font: tabButton.font
                    color: tabButton.checked ? root.theme.text : root.theme.secondary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                // The selected tab: the base colour and a bar of the highlight under it.
                background: Rectangle {
                    objectName: tabButton.objectName + "-background"
                    color: tabButton.checked ? root.theme.base : root.theme.window
                    Rectangle {
                        objectName: tabButton.objectName + "-mark"
                        visible: tabButton.checked
                        width: parent.width
                        height: 3
                        anchors.bottom: parent.bottom
                        color: root.theme.highlight
                    }
                }
            }
        }
        onCurrentIndexChanged: {
            const positions = scrollPositions
            positions[shownIndex] = scroll.contentItem.contentY
            scrollPositions = positions
            shownIndex = currentIndex
        }
        function step(by) {
            currentIndex = (currentIndex + by + count) % count
        }
    }
    Shortcut { sequences: ["Ctrl+Tab", "Ctrl+PgDown"]; onActivated: tabs.step(1) }
    Shortcut { sequences: ["Ctrl+Shift+Tab", "Ctrl+Backtab", "Ctrl+PgUp"]; onActivated: tabs.step(-1) }

    ScrollView {
        id: scroll
        objectName: "settingsScroll"
        anchors { top: tabs.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentWidth: availableWidth
        // The tab's last card whole, with the same margin below it as above the first.
        contentHeight: loader.implicitHeight + 32
        Loader {
            id: loader
            objectName: "tabLoader"
            x: 16
            y: 16
            width: scroll.availableWidth - 32
            source: ["GeneralTab.qml", "AudioTab.qml", "BankTab.qml"][tabs.currentIndex]
            // Back where the user left this tab, once it has its height.
            onLoaded: Qt.callLater(() => {
                const flick = scroll.contentItem
                flick.contentY = Math.max(0, Math.min(tabs.scrollPositions[tabs.currentIndex],
                                                      flick.contentHeight - flick.height))
            })
        }
    }

    // The focus ring, drawn over whatever has the keyboard focus, and the focus kept in view.
    readonly property Item focused: Window.activeFocusItem
    property rect ringBox: Qt.rect(0, 0, 0, 0)
    function placeRing() {
        const item = focused
        if (!item || item === root || !item.visible || item.width <= 0 || !focusVisible) {
            ringBox = Qt.rect(0, 0, 0, 0)
            return
        }
        ringBox = item.mapToItem(root, 0, 0, item.width, item.height)
    }
    property bool focusVisible: true
    onFocusedChanged: {
        revealFocused()
        placeRing()
    }
    function revealFocused() {
        const item = focused
        if (!item || !focusVisible)
            return
        const flick = scroll.contentItem
        let up = item.parent
        while (up && up !== loader)
            up = up.parent
        if (!up)
            return // not inside the tab (the tab bar)
        const top = item.mapToItem(loader, 0, 0).y + loader.y
        const bottom = top + item.height
        if (top - 12 < flick.contentY)
            flick.contentY = Math.max(0, top - 12)
        else if (bottom + 12 > flick.contentY + flick.height)
            flick.contentY = Math.min(flick.contentHeight - flick.height, bottom + 12 - flick.height)
        placeRing()
    }
    Connections {
        target: scroll.contentItem
        function onContentYChanged() { root.placeRing() }
    }
    Rectangle {
        objectName: "focusRing"
        visible: root.ringBox.width > 0
        x: root.ringBox.x - 3
        y: root.ringBox.y - 3
        width: root.ringBox.width + 6
        height: root.ringBox.height + 6
        radius: 5
        color: "transparent"
        border.width: 2
        border.color: root.theme.highlight
        z: 1000
    }
}
