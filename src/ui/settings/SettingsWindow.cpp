#include "ui/settings/SettingsWindow.h"

#include "session/SessionViewModel.h"
#include "ui/settings/SettingsModel.h"

#include <QQmlContext>
#include <QQmlEngine>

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
    m_view->setMinimumWidth(kWidth);
    m_view->setMaximumWidth(kWidth);
    connect(m_view.get(), &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible)
            emit m_model.appeared();
        else
            m_model.audioTabHidden();
        emit shownChanged(visible);
    });
}

void SettingsWindow::open() {
    if (!m_view)
        create();
    m_view->show();
    m_view->raise();
    m_view->requestActivate();
    emit opened();
}

} // namespace quillet::settings
