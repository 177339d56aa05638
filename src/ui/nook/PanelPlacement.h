#pragma once

#include <QList>
#include <QRect>
#include <QSizeF>
#include <QString>

class QScreen;

// Where the Nook's panel goes. The panel is a fixed 840 × 900 window hanging from the top edge
// of one screen, centred on it; only the box its content occupies takes the mouse.
namespace quillet::nook {

inline constexpr int kPanelWidth = 840;
inline constexpr int kPanelHeight = 900;

struct ScreenInfo {
    QString id;      // displayUUID; empty when the screen cannot be identified
    QRect geometry;  // the whole screen
    QRect available; // without panels and docks
};

// The panel hangs from the top of the available area: on the screen's very top edge, or just
// below a panel or dock that holds that edge (a desktop's panels are windows with content the
// user needs, and window managers keep other windows out of them only when they were there
// first). x is the centre line less half the panel, halves away from zero.
QRect panelFrame(const ScreenInfo& screen);

// The first screen whose id equals `wantedID` (an unset id matches a screen without one);
// failing that the first screen; -1 without screens.
int chooseScreen(const QList<ScreenInfo>& screens, const QString& wantedID);

// The top-centred box of the panel that the content of `size` occupies (the panel's own
// coordinates, origin top left). Empty before any size is known.
QRect interactiveRect(const QSizeF& size);

// A stable text id of a screen, in the upper-case 8-4-4-4-12 form, from its name,
// manufacturer, model and serial number; empty when the screen tells none of them.
QString displayUUID(const QScreen* screen);
QString displayUUID(const QString& name, const QString& manufacturer, const QString& model,
                    const QString& serial);

ScreenInfo screenInfo(const QScreen* screen);

} // namespace quillet::nook
