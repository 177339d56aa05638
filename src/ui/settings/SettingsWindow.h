#pragma once

#include <QMargins>
#include <QObject>
#include <QQuickView>
#include <QRect>

#include <functional>
#include <memory>

namespace quillet::settings {

class SettingsModel;

// The settings window: made on first opening and kept, so that later openings only show it.
// Closing it hides it, which ends a running microphone test. Each opening puts it wholly on the
// screen's available area: the first time centred, or clear of the Nook where that covers the
// centre (openingPlace), later where the user left it; shorter where the screen is too low for
// it (its pages scroll).
class SettingsWindow : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 640;
    // Below that it rather opens over the Nook than below it.
    static constexpr int kShortest = 360;

    explicit SettingsWindow(SettingsModel& model, QObject* parent = nullptr);
    ~SettingsWindow() override;

    // Shows the window, or brings it to the front when it shows already.
    void open();
    // The area the window opens clear of where it can (the Nook's, in screen coordinates; empty
    // when there is none), asked at each first opening.
    void keepClearOf(std::function<QRect()> area) { m_keepClearOf = std::move(area); }
    QQuickView* view() const { return m_view.get(); }

signals:
    void opened();
    // The window came on screen or went away.
    void shownChanged(bool shown);

private:
    void create();
    void fitOnScreen();

    SettingsModel& m_model;
    std::unique_ptr<QQuickView> m_view;
    bool m_placed = false; // shown once: its place is the user's from then on
    std::function<QRect()> m_keepClearOf;
};

// Where a window whose content is `content` and whose frame adds `frame` opens on a screen of
// `available` (its available area), as its frame's rectangle: as large as it is where there is
// room, shorter and narrower where there isn't, centred, and wholly inside. Where that would
// lie under `avoid`, below it if at least `shortest` of its content still fits there, else
// beside it; centred, over it, when neither fits.
QRect openingPlace(QSize content, QMargins frame, const QRect& available, const QRect& avoid,
                   int shortest);

} // namespace quillet::settings
