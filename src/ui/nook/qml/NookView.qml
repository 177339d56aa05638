import QtQuick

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

            Loader {
                id: mainArea
                objectName: "mainArea"
                anchors.horizontalCenter: parent.horizontalCenter
                sourceComponent: {
                    switch (nook.mainArea) {
                    case "summary": return summaryArea
                    case "picker": return pickerArea
                    case "card": return cardArea
                    default: return pillArea
                    }
                }
                onLoaded: {
                    item.transformOrigin = Item.Top // the scale hangs from the top edge
                    appear.restart()
                }
                ParallelAnimation {
                    id: appear
                    SpringNumberAnimation { target: mainArea.item; property: "opacity"; from: 0; to: 1 }
                    SpringNumberAnimation { target: mainArea.item; property: "scale"; from: nook.mainArea === "pill" ? 0.96 : 0.97; to: 1 }
                }
            }

            NoticeBanner {
                objectName: "headphoneBanner"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: nook.headphoneWarning
                icon: "headphones"
                tint: nook.palette.orange
                text: "Both channels are hearing the same voice. Wearing headphones?"
                onDismissed: nook.dismissHeadphoneWarning()
            }
            NoticeBanner {
                objectName: "systemAudioBanner"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: nook.systemAudioNotice.length > 0
                icon: "speakerSlash"
                tint: nook.palette.blue
                text: nook.systemAudioNotice
                onDismissed: nook.dismissSystemAudioNotice()
            }
            NoticeBanner {
                objectName: "deviceBanner"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: nook.deviceNotice.length > 0
                icon: "micSlash"
                tint: nook.palette.yellow
                text: nook.deviceNotice
                onDismissed: nook.dismissDeviceNotice()
            }
            NoticeBanner {
                objectName: "recordingBanner"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: nook.recordingNotice.length > 0
                icon: "flag"
                tint: nook.palette.red
                text: nook.recordingNotice
                onDismissed: nook.dismissRecordingNotice()
            }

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
            AnswerCard { objectName: "card" }
            CardBar {}
        }
    }
}
