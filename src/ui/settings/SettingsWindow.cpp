#include "ui/settings/SettingsWindow.h"

#include "session/SessionViewModel.h"
#include "ui/settings/SettingsModel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QScreen>

#include <algorithm>
#include <cstdio>

namespace quillet::settings {

SettingsWindow::SettingsWindow(SettingsModel& model, QObject* parent)
    : QObject(parent)
    , m_model(model) {}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::create() {
    m_view = std::make_unique<QQuickView>();
    m_view->setTitle(QStringLiteral("Quillet Settings"));
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->rootContext()->setContextProperty(QStringLiteral("settings"), &m_model);
    m_view->rootContext()->setContextProperty(QStringLiteral("session"), &m_model.vm());
    QObject::connect(m_view.get(), &QQuickView::statusChanged, m_view.get(), [raw = m_view.get()] {
        for (const QQmlError& error : raw->errors())
            std::fprintf(stderr, "[Settings] %s\n", qPrintable(error.toString()));
    });
    m_view->setSource(QUrl(QStringLiteral("qrc:/quillet/settings/SettingsView.qml")));
    m_view->resize(kWidth, kHeight);
    connect(m_view.get(), &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible)
            emit m_model.appeared();
        else
            m_model.audioTabHidden();
        emit shownChanged(visible);
    });
}

namespace {

// `box` moved inside `area` as far as it fits; where it cannot, its top left (the title bar) is.
QRect inside(QRect box, const QRect& area) {
    box.moveRight(std::min(box.right(), area.right()));
    box.moveBottom(std::min(box.bottom(), area.bottom()));
    box.moveLeft(std::max(box.left(), area.left()));
    box.moveTop(std::max(box.top(), area.top()));
    return box;
}

} // namespace

QRect openingPlace(QSize content, QMargins frame, const QRect& available, const QRect& avoid,
                   int shortest) {
    constexpr int kGap = 16;
    const QSize room = available.size().shrunkBy(frame);
    QRect centred(QPoint(), content.boundedTo(room).expandedTo(QSize(1, 1)).grownBy(frame));
    centred.moveCenter(available.center());
    centred = inside(centred, available);
    const QRect clear = avoid.adjusted(-kGap, -kGap, kGap, kGap);
    if (avoid.isEmpty() || !centred.intersects(clear))
        return centred;
    QRect below = centred;
    below.moveTop(clear.bottom() + 1);
    below.setBottom(std::min(below.bottom(), available.bottom()));
    if (below.height() - frame.top() - frame.bottom() >= std::min(shortest, content.height()))
        return below;
    QRect right = centred, left = centred;
    right.moveLeft(clear.right() + 1);
    left.moveRight(clear.left() - 1);
    for (const QRect& beside : {right, left})
        if (available.contains(beside))
            return beside;
    return centred;
}

// Each opening fits the window to the screen's available area, with room for the window
// manager's frame. Before the window has been shown the frame is not known, and window managers
// put the frame itself where the window asks (Qt asks with north-west gravity for a frame
// position), so only the size needs a guess: the title bar and borders of common decorations
// fit in the one below.
void SettingsWindow::fitOnScreen() {
    QScreen* screen = m_placed ? m_view->screen() : QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QMargins known = m_view->frameMargins();
    const QMargins frame = known.isNull() ? QMargins(8, 40, 8, 8) : known;
    QRect framed;
    if (m_placed) {
        // Where the user left it, and as tall, as far as the screen has room.
        framed = QRect(m_view->framePosition(), QSize(kWidth, m_view->height())
                                                    .boundedTo(available.size().shrunkBy(frame))
                                                    .grownBy(frame));
        framed = inside(framed, available);
    } else {
        framed = openingPlace(QSize(kWidth, kHeight), frame, available,
                              m_keepClearOf ? m_keepClearOf() : QRect(), kShortest);
    }
    const QSize size = framed.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    m_view->setMinimumWidth(size.width());
    m_view->setMaximumWidth(size.width());
    m_view->resize(size);
    m_view->setFramePosition(framed.topLeft());
    m_placed = true;
}

void SettingsWindow::open() {
    if (!m_view)
        create();
    if (!m_view->isVisible())
        fitOnScreen();
    m_view->show();
    m_view->raise();
    m_view->requestActivate();
    emit opened();
}

} // namespace quillet::settings
