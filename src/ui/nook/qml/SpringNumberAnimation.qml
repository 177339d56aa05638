import QtQuick
import "Spring.js" as Spring

// A number animation that moves like a damped spring of the given response (seconds) and
// damping fraction; the defaults are the Nook's usual spring.
NumberAnimation {
    property real response: 0.32
    property real dampingFraction: 0.86
    duration: Spring.duration(response, dampingFraction)
    easing.type: Easing.BezierSpline
    easing.bezierCurve: Spring.curve(response, dampingFraction)
}
