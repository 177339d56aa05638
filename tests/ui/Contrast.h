#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QQuickItem>

#include <cmath>

namespace quillet::test {

// WCAG's relative luminance of an sRGB colour.
inline double luminance(const QColor& color) {
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

inline double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast a user sees in one box of a picture: the commonest colour in it is taken as
// the ground, and the pixel that stands out most from it as the ink (the core of a glyph,
// the body of a mark).
inline double measuredContrast(const QImage& picture, const QRect& box) {
    const QRect inside = box.intersected(picture.rect());
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xff000000];
    if (counts.isEmpty())
        return 0;
    QRgb ground = counts.constBegin().key();
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > counts.value(ground))
            ground = it.key();
    double best = 1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        best = std::max(best, contrast(QColor(ground), QColor(it.key())));
    return best;
}

// The see-through frame of a window laid over a plain desktop of that colour.
inline QImage overDesktop(QImage frame, const QColor& desktop) {
    if (frame.format() == QImage::Format_RGB32) // the software renderer's label; alpha is there
        frame.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    QImage picture(frame.size(), QImage::Format_RGB32);
    picture.fill(desktop);
    QPainter painter(&picture);
    painter.drawImage(QPoint(), frame);
    return picture;
}

inline QRect sceneBox(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
}

} // namespace quillet::test
