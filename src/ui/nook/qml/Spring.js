// A damped spring, as Qt Quick can play it: from its response (the period of the undamped
// oscillation, in seconds) and damping fraction (below 1: it may overshoot a little), the
// time it takes to settle and its motion from 0 to 1 as cubic Bézier segments for
// Easing.BezierSpline. Interrupted, it restarts from where it is, without the velocity a
// physical spring would keep.
.pragma library

const segments = 8

function motion(response, damping) {
    const w = 2 * Math.PI / response
    const decay = damping * w
    const wd = w * Math.sqrt(1 - damping * damping)
    return {
        settle: Math.log(500 / Math.sqrt(1 - damping * damping)) / decay, // within 0.2 %
        at: t => 1 - Math.exp(-decay * t) * (Math.cos(wd * t) + decay / wd * Math.sin(wd * t)),
        speed: t => Math.exp(-decay * t) * (w * w / wd) * Math.sin(wd * t)
    }
}

// Milliseconds until the spring has settled.
function duration(response, damping) {
    return Math.round(1000 * motion(response, damping).settle)
}

// [c1x, c1y, c2x, c2y, endX, endY, ...] over progress 0…1, each segment the Hermite curve
// through the motion's values and slopes at its ends; the last one ends exactly at (1, 1).
function curve(response, damping) {
    const m = motion(response, damping)
    const T = m.settle
    const points = []
    for (let k = 0; k < segments; ++k) {
        const u0 = k / segments, u1 = (k + 1) / segments, h = u1 - u0
        const x0 = m.at(u0 * T), x1 = k === segments - 1 ? 1 : m.at(u1 * T)
        const d0 = T * m.speed(u0 * T), d1 = T * m.speed(u1 * T)
        points.push(u0 + h / 3, x0 + h / 3 * d0, u1 - h / 3, x1 - h / 3 * d1, u1, x1)
    }
    return points
}
