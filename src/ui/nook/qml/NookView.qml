import QtQuick
import QtQuick.Window

// The whole panel, 840 × 900, transparent; the Nook's content hangs top-centred in it and
// reports its size, so that only that box takes the mouse.
Item {
    id: root
    width: 840
    height: 900

    Item {
        id: content
        objectName: "content"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: stack.width
        height: stack.height
        onWidthChanged: nook.reportContentSize(width, height)
        onHeightChanged: nook.reportContentSize(width, height)
        Component.onCompleted: nook.reportContentSize(width, height)

        NookShadow {
            objectName: "shadow"
            anchors.fill: parent
            topRadius: background.topRadius
        }

        NookShape {
            id: background
            objectName: "background"
            anchors.fill: parent
            topRadius: nook.alwaysOnTop ? 0 : 16
            Behavior on topRadius { SpringNumberAnimation {} }
            fill: Qt.rgba(0, 0, 0, nook.reduceTransparency ? 1.0 : 0.96)
            outline: Qt.rgba(1, 1, 1, nook.increaseContrast ? 0.35 : 0.1)
            outlineWidth: nook.increaseContrast ? 1.5 : 1
        }

        Column {
            id: stack
            spacing: 0
            // Notices span the Nook: the main area, or the transcript under it when wider. Their
            // content keeps the main area's padding.
            readonly property real bannerWidth: Math.max(mainArea.width, nook.showingTranscript ? 760 : 0)
            readonly property real bannerInset: mainArea.current && mainArea.current.inset !== undefined
                                                ? mainArea.current.inset : 18
            // What the notices add under the main area (they depend on the width alone).
            readonly property real noticesHeight: headphoneBanner.shownHeight + systemAudioBanner.shownHeight
                + deviceBanner.shownHeight + recordingBanner.shownHeight + speedBanner.shownHeight
                + hotkeyBanner.shownHeight + bottomGap.height
            // A card with its bar and the notices takes at most 60 % of the screen's height, so
            // that a 1024 × 600 netbook keeps most of the call in view.
            readonly property real cardRoom: (Screen.height > 0 ? Math.floor(Screen.height * 0.6) : 900) - noticesHeight
            readonly property bool bannerLast: !nook.showingTranscript &&
                (nook.headphoneWarning || nook.systemAudioNotice.length > 0 || nook.deviceNotice.length > 0
                 || nook.recordingNotice.length > 0 || nook.speedNotice.length > 0 || nook.hotkeyNotice.length > 0)

            Item {
                id: mainArea
                objectName: "mainArea"
                anchors.horizontalCenter: parent.horizontalCenter
                width: current ? current.width : 0
                height: current ? current.height : 0

                property Item current: null
                property Item outgoing: null
                readonly property string kind: nook.mainArea
                onKindChanged: show()
                Component.onCompleted: show()

                // The area on its way out stays under the new one while it fades, takes no
                // input, and is cut to the new area's box: the panel's window shape follows the
                // new content at once, and anything drawn beyond it would be left on screen.
                // The software renderer paints icons (Shapes) past a clip, so the area is drawn
                // into a texture of that box instead.
                Item {
                    id: leaving
                    objectName: "leaving"
                    anchors.fill: parent
                    clip: true
                    enabled: false
                    layer.enabled: mainArea.outgoing !== null
                }

                function show() {
                    if (outgoing)
                        outgoing.destroy()
                    disappear.stop()
                    outgoing = current
                    const old = outgoing
                    if (old) {
                        old.parent = leaving
                        old.x = Qt.binding(() => (leaving.width - old.width) / 2)
                        disappear.restart()
                    }
                    const component = { summary: summaryArea, picker: pickerArea, card: cardArea }[kind] ?? pillArea
                    // The first area is simply there: fading it in would show the empty dark
                    // shape, already at its size, before its content.
                    current = component.createObject(mainArea, { transformOrigin: Item.Top, opacity: old ? 0.3 : 1 })
                    if (old)
                        appear.restart()
                }

                // The dark shape takes the new area's size at once (the window's shape follows
                // it), so the new content comes in quickly and from partly visible: a slow fade
                // from nothing would show an empty box first.
                ParallelAnimation {
                    id: appear
                    NumberAnimation { target: mainArea.current; property: "opacity"; from: 0.3; to: 1; duration: 200; easing.type: Easing.OutQuad }
                    SpringNumberAnimation { target: mainArea.current; property: "scale"; from: mainArea.kind === "pill" ? 0.96 : 0.97; to: 1 }
                }
                ParallelAnimation {
                    id: disappear
                    SpringNumberAnimation { target: mainArea.outgoing; property: "opacity"; to: 0 }
                    SpringNumberAnimation { target: mainArea.outgoing; property: "scale"; to: mainArea.outgoing && mainArea.outgoing.objectName === "pill" ? 0.96 : 0.97 }
                    onFinished: {
                        if (mainArea.outgoing)
                            mainArea.outgoing.destroy()
                        mainArea.outgoing = null
                    }
                }
            }

            NoticeBanner {
                id: headphoneBanner
                width: stack.bannerWidth
                inset: stack.bannerInset
                objectName: "headphoneBanner"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: nook.headphoneWarning
                icon: "headphones"
                tint: nook.palette.orange
                text: nook.headphoneWarningText
                onDismissed: nook.dismissHeadphoneWarning()
            }
            NoticeBanner {
                id: systemAudioBanner
                width: stack.bannerWidth
                inset: stack.bannerInset
                objectName: "systemAudioBanner"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: nook.systemAudioNotice.length > 0
                icon: "speakerSlash"
                tint: nook.palette.blue
                text: nook.systemAudioNotice
                onDismissed: nook.dismissSystemAudioNotice()
            }
            NoticeBanner {
                id: deviceBanner
                width: stack.bannerWidth
                inset: stack.bannerInset
                objectName: "deviceBanner"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: nook.deviceNotice.length > 0
                icon: "micSlash"
                tint: nook.palette.yellow
                text: nook.deviceNotice
                onDismissed: nook.dismissDeviceNotice()
            }
            NoticeBanner {
                id: recordingBanner
                width: stack.bannerWidth
                inset: stack.bannerInset
                objectName: "recordingBanner"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: nook.recordingNotice.length > 0
                icon: "flag"
                tint: nook.palette.red
                text: nook.recordingNotice
                onDismissed: nook.dismissRecordingNotice()
            }
            NoticeBanner {
                id: speedBanner
                width: stack.bannerWidth
                inset: stack.bannerInset
                objectName: "speedBanner"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: nook.speedNotice.length > 0
                icon: "run"
                tint: nook.palette.orange
                text: nook.speedNotice
                onDismissed: nook.dismissSpeedNotice()
            }
            NoticeBanner {
                id: hotkeyBanner
                width: stack.bannerWidth
                inset: stack.bannerInset
                objectName: "hotkeyBanner"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: nook.hotkeyNotice.length > 0
                icon: "flag"
                tint: nook.palette.yellow
                text: nook.hotkeyNotice
                onDismissed: nook.dismissHotkeyNotice()
            }

            // The last notice keeps off the Nook's bottom edge.
            Item { id: bottomGap; width: 1; height: stack.bannerLast ? 8 : 0 }

            Loader {
                objectName: "transcriptSection"
                anchors.horizontalCenter: parent.horizontalCenter
                active: nook.showingTranscript
                visible: active
                sourceComponent: Column {
                    Rectangle { width: 760; height: 1; color: Qt.rgba(1, 1, 1, 0.08) }
                    TranscriptView { objectName: "transcript"; width: 760; height: 240 }
                }
            }
        }
    }

    Component { id: pillArea; PillBar { objectName: "pill" } }
    Component { id: pickerArea; AnswerPicker { objectName: "picker" } }
    Component { id: summaryArea; RehearsalSummary { objectName: "summary" } }
    Component {
        id: cardArea
        Column {
            objectName: "cardArea"
            // The card's and its bar's padding.
            readonly property real inset: 24
            // Never less than a card with a few rows, however many notices there are.
            AnswerCard { objectName: "card"; tallest: Math.max(200, Math.min(500, stack.cardRoom - cardBar.height)) }
            CardBar { id: cardBar }
        }
    }
}
