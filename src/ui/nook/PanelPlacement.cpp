#include "ui/nook/PanelPlacement.h"

#include <QScreen>
#include <QUuid>

#include <cmath>

namespace quillet::nook {

QRect panelFrame(const ScreenInfo& screen) {
    const QRect& full = screen.geometry;
    // A work area that misses the screen (a window manager's single rectangle for several
    // screens) says nothing about this one.
    const int top = screen.available.isEmpty() ? full.top() : screen.available.top();
    // The centre of [left, left + width) is left + width / 2, which may fall on a half.
    const double midX = full.left() + full.width() / 2.0;
    const int x = int(std::round(midX - kPanelWidth / 2.0)); // std::round: halves away from zero
    return QRect(x, top, kPanelWidth, kPanelHeight);
}

int chooseScreen(const QList<ScreenInfo>& screens, const QString& wantedID) {
    if (screens.isEmpty())
        return -1;
    for (int i = 0; i < screens.size(); ++i)
        if (screens[i].id == wantedID)
            return i;
    return 0;
}

QRect interactiveRect(const QSizeF& size) {
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    const double width = std::min<double>(size.width(), kPanelWidth);
    const double height = std::min<double>(size.height(), kPanelHeight);
    const int x = int(std::floor((kPanelWidth - width) * 0.5));
    return QRect(x, 0, int(std::ceil(width)), int(std::ceil(height)));
}

QString displayUUID(const QString& name, const QString& manufacturer, const QString& model,
                    const QString& serial) {
    if (name.isEmpty() && manufacturer.isEmpty() && model.isEmpty() && serial.isEmpty())
        return {};
    static const QUuid space =
        QUuid::fromString(QStringLiteral("{5f0c3a5e-8d1b-4c47-9a8e-2b6d0f1e7c31}"));
    const QString key = QStringList{name, manufacturer, model, serial}.join(QChar(0x1f));
    return QUuid::createUuidV5(space, key).toString(QUuid::WithoutBraces).toUpper();
}

QString displayUUID(const QScreen* screen) {
    if (!screen)
        return {};
    return displayUUID(screen->name(), screen->manufacturer(), screen->model(),
                       screen->serialNumber());
}

ScreenInfo screenInfo(const QScreen* screen) {
    return {displayUUID(screen), screen->geometry(), screen->availableGeometry()};
}

} // namespace quillet::nook
