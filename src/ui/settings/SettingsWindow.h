#pragma once

#include <QObject>
#include <QQuickView>

#include <memory>

namespace quillet::settings {

class SettingsModel;

// The settings window: made on first opening and kept, so that later openings only show it.
// Closing it hides it, which ends a running microphone test.
class SettingsWindow : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 640;

    explicit SettingsWindow(SettingsModel& model, QObject* parent = nullptr);
    ~SettingsWindow() override;

    // Shows the window, or brings it to the front when it shows already.
    void open();
    QQuickView* view() const { return m_view.get(); }

signals:
    void opened();
    // The window came on screen or went away.
    void shownChanged(bool shown);

private:
    void create();

    SettingsModel& m_model;
    std::unique_ptr<QQuickView> m_view;
};

} // namespace quillet::settings
