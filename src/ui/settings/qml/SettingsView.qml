import QtQuick
import QtQuick.Controls.Fusion

// The settings window: three tabs over the session controller. Only the shown tab exists, so
// a tab appearing refreshes what it lists and the Audio tab going away ends the mic test.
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
        TabButton { objectName: "generalTabButton"; text: "General" }
        TabButton { objectName: "audioTabButton"; text: "Audio" }
        TabButton { objectName: "bankTabButton"; text: "Bank" }
    }

    ScrollView {
        id: scroll
        anchors { top: tabs.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentWidth: availableWidth
        Loader {
            objectName: "tabLoader"
            x: 16
            y: 16
            width: scroll.availableWidth - 32
            source: ["GeneralTab.qml", "AudioTab.qml", "BankTab.qml"][tabs.currentIndex]
        }
    }
}
