#pragma once

#include "session/ListeningRig.h"
#include "ui/QuickProbe.h"
#include "ui/settings/FileRevealer.h"
#include "ui/settings/SettingsModel.h"
#include "ui/settings/SettingsWindow.h"

#include <QQuickView>

namespace quillet::test {

// Records what the Bank tab asked to reveal.
struct RecordingRevealer final : settings::FileRevealer {
    void reveal(const QString& path) override { revealed.append(path); }
    QStringList revealed;
};

// A controller on virtual time, a fake sound server and a scripted recognizer, with the
// settings window open on it offscreen. The program runs from bin/ of the product folder.
struct SettingsHarness : ListeningRig {
    explicit SettingsHarness(AnswerBank bank, QJsonObject stored = {})
        : ListeningRig(std::move(stored))
        , vm(std::move(bank), &log, home.file("banks"), services())
        , model(vm,
                {home.file("logs"), home.file("unprepped.jsonl"), home.file("bank.json"),
                 home.file("bin")},
                &revealer)
        , window(model) {
        window.open();
        settle();
    }

    void settle() {
        QCoreApplication::processEvents();
        window.view()->grabWindow();
    }
    bool listen() { return startListening(vm); }
    void showTab(int index) {
        QQuickItem* tabs = item(QStringLiteral("tabs"));
        ASSERT_NE(tabs, nullptr);
        tabs->setProperty("currentIndex", index);
        settle();
    }

    QQuickWindow& view() { return *window.view(); }
    QQuickItem* item(const QString& name) { return shownItem(view(), name); }
    QString text(const QString& name) { return shownText(view(), name); }
    QList<QQuickItem*> shownAll(const QString& name) {
        QList<QQuickItem*> items;
        for (QObject* object : findAll(view(), name))
            if (shown(object))
                items.append(qobject_cast<QQuickItem*>(object));
        return items;
    }

    SessionViewModel vm;
    RecordingRevealer revealer;
    settings::SettingsModel model;
    settings::SettingsWindow window;
};

} // namespace quillet::test
