import QtQuick
import QtQuick.Controls.Fusion

// A push button padded as the desktop pads its own.
Button {
    leftPadding: 14
    rightPadding: 14
    topPadding: 6
    bottomPadding: 6
}
