#pragma once

#include "ui/update/UpdateDialogContent.h"

#include <QMargins>
#include <QObject>
#include <QQuickView>
#include <QRect>

#include <functional>
#include <memory>

namespace quillet::update {

// The dialog that tells the user how their update check went: a Qt Quick window titled
// "Quillet update" in the settings window's colours, made on first use and kept. A new outcome
// takes the place of the one shown. Each opening sizes the window to its texts and puts it
// wholly on the screen, clear of `keepClearOf` (the Nook) where there is room; it stays above
// other windows, the Nook included, and takes the keyboard.
class UpdateDialog : public QObject {
    Q_OBJECT
public:
    // At most this many times the body text's size wide: a line of some 70 characters, beyond
    // which a line is long and wraps.
    static constexpr int kWidestEms = 45;

    explicit UpdateDialog(QObject* parent = nullptr);
    ~UpdateDialog() override;

    // The desktop's light or dark preference; a dialog on screen changes at once.
    void setDark(bool dark);
    // The area to open clear of (the Nook's, in screen coordinates; empty when there is none),
    // asked at each opening.
    void keepClearOf(std::function<QRect()> area) { m_keepClearOf = std::move(area); }

    // Shows what the check found; its line goes to standard output as well.
    void showOutcome(const CheckOutcome& outcome);
    void show(const UpdateDialogContent& content);

    QQuickView* view() const { return m_view.get(); }

signals:
    // The default button of an outcome with a link: the owner opens it.
    void linkChosen(const QUrl& link);

private slots:
    void accept();
    void reject();

private:
    void create();
    void fitOnScreen(bool place);

    std::unique_ptr<QQuickView> m_view;
    UpdateDialogContent m_content;
    bool m_dark = false;
    std::function<QRect()> m_keepClearOf;
};

// Where a dialog whose content is `content` and whose frame adds `frame` opens on a screen of
// `available`, as its frame's rectangle: centred, or below `avoid` or beside it where centred
// would lie under it, wholly inside; centred, over it, where neither fits.
QRect dialogPlace(QSize content, QMargins frame, const QRect& available, const QRect& avoid);

} // namespace quillet::update
