#include "ui/nook/NookWindow.h"

#include "ui/nook/NookModel.h"
#include "ui/nook/PanelPlacement.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>

#include <cstdio>

namespace quillet::nook {

std::unique_ptr<QQuickView> createNookView(NookModel& model) {
    // Inter, made for text on screens, when it is installed (Debian's fonts-inter); the
    // desktop's default face otherwise. Qt Quick's texts take the application's font.
    if (QFontDatabase::families().contains(QStringLiteral("Inter"))) {
        QFont font(QStringLiteral("Inter"));
        font.setHintingPreference(QFont::PreferNoHinting);
        QGuiApplication::setFont(font);
    }
    auto view = std::make_unique<QQuickView>();
    QSurfaceFormat format = view->format();
    format.setAlphaBufferSize(8); // the panel is see-through outside its content
    view->setFormat(format);
    view->setColor(Qt::transparent);
    view->rootContext()->setContextProperty(QStringLiteral("nook"), &model);
    QObject::connect(view.get(), &QQuickView::statusChanged, view.get(), [raw = view.get()] {
        for (const QQmlError& error : raw->errors())
            std::fprintf(stderr, "[Nook] %s\n", qPrintable(error.toString()));
    });
    view->setSource(QUrl(QStringLiteral("qrc:/quillet/nook/NookView.qml")));
    view->resize(kPanelWidth, kPanelHeight);
    // Of one size: a window manager that maximises windows larger than the screen (mutter, on
    // a 1024 × 600 netbook) would otherwise widen it and move it to the left edge, taking the
    // Nook off the screen's centre line.
    view->setMinimumSize(QSize(kPanelWidth, kPanelHeight));
    view->setMaximumSize(QSize(kPanelWidth, kPanelHeight));
    return view;
}

} // namespace quillet::nook
