#include "ui/update/UpdateDialog.h"

#include "ui/settings/SettingsModel.h"
#include "ui/settings/SettingsWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>

#include <cmath>
#include <cstdio>

namespace quillet::update {

UpdateDialog::UpdateDialog(QObject* parent)
    : QObject(parent) {}

UpdateDialog::~UpdateDialog() = default;

QRect dialogPlace(QSize content, QMargins frame, const QRect& available, const QRect& avoid) {
    // Only whole below the Nook: a dialog is never shortened to fit there.
    return settings::openingPlace(content, frame, available, avoid, content.height());
}

void UpdateDialog::create() {
    m_view = std::make_unique<QQuickView>();
    m_view->setTitle(QStringLiteral("Quillet update"));
    m_view->setFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    QObject::connect(m_view.get(), &QQuickView::statusChanged, m_view.get(), [raw = m_view.get()] {
        for (const QQmlError& error : raw->errors())
            std::fprintf(stderr, "[Updater] %s\n", qPrintable(error.toString()));
    });
    m_view->setInitialProperties(
        {{QStringLiteral("theme"), settings::SettingsModel::themeFor(m_dark)},
         {QStringLiteral("dark"), m_dark},
         {QStringLiteral("bodyPixelSize"), settings::SettingsModel::bodyPixelSize()}});
    m_view->setSource(QUrl(QStringLiteral("qrc:/quillet/update/UpdateDialog.qml")));
    if (QQuickItem* root = m_view->rootObject()) {
        connect(root, SIGNAL(accepted()), this, SLOT(accept()));
        connect(root, SIGNAL(rejected()), this, SLOT(reject()));
    }
}

void UpdateDialog::setDark(bool dark) {
    m_dark = dark;
    if (QQuickItem* root = m_view ? m_view->rootObject() : nullptr) {
        root->setProperty("theme", settings::SettingsModel::themeFor(dark));
        root->setProperty("dark", dark);
    }
}

void UpdateDialog::showOutcome(const CheckOutcome& outcome) {
    const UpdateDialogContent content = dialogContent(outcome);
    if (!content.consoleLine.isEmpty()) {
        std::printf("[Updater] %s\n", qPrintable(content.consoleLine));
        std::fflush(stdout);
    }
    show(content);
}

void UpdateDialog::show(const UpdateDialogContent& content) {
    if (!m_view)
        create();
    QQuickItem* root = m_view->rootObject();
    if (!root)
        return; // its QML failed to load, which the line on standard error says
    m_content = content;
    root->setProperty("heading", content.heading);
    root->setProperty("details", content.details);
    root->setProperty("acceptText", content.acceptText);
    root->setProperty("rejectText", content.rejectText);
    fitOnScreen(!m_view->isVisible());
    QMetaObject::invokeMethod(root, "present");
    m_view->show();
    m_view->raise();
    m_view->requestActivate();
}

// The window as large as its texts need on the screen it opens on, with room for the window
// manager's frame (guessed, as for the settings window, until the window has been shown).
// Placed when it opens; already on screen, it stays where it is as far as it still fits.
void UpdateDialog::fitOnScreen(bool place) {
    QScreen* screen = nullptr;
    const QRect avoid = m_keepClearOf ? m_keepClearOf() : QRect();
    if (!place)
        screen = m_view->screen();
    else if (!avoid.isEmpty())
        screen = QGuiApplication::screenAt(avoid.center());
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QMargins known = m_view->frameMargins();
    const QMargins frame = known.isNull() ? QMargins(8, 40, 8, 8) : known;
    const QSize room = available.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    QQuickItem* root = m_view->rootObject();
    root->setProperty(
        "widest", std::min(kWidestEms * settings::SettingsModel::bodyPixelSize(), room.width()));
    root->setProperty("tallest", room.height());
    // The width first, which decides where the texts wrap, then the height those take.
    const int width = int(std::ceil(root->implicitWidth()));
    root->setWidth(width);
    const QSize size(width, std::min(room.height(), int(std::ceil(root->implicitHeight()))));
    m_view->setMinimumSize(size);
    m_view->setMaximumSize(size);
    m_view->resize(size);
    QRect framed;
    if (place) {
        framed = dialogPlace(size, frame, available, avoid);
    } else {
        framed = QRect(m_view->framePosition(), size.grownBy(frame));
        framed.moveRight(std::min(framed.right(), available.right()));
        framed.moveBottom(std::min(framed.bottom(), available.bottom()));
        framed.moveLeft(std::max(framed.left(), available.left()));
        framed.moveTop(std::max(framed.top(), available.top()));
    }
    m_view->setFramePosition(framed.topLeft());
}

void UpdateDialog::accept() {
    const QUrl link = m_content.link;
    m_view->hide();
    if (!link.isEmpty())
        emit linkChosen(link);
}

void UpdateDialog::reject() {
    m_view->hide();
}

} // namespace quillet::update
