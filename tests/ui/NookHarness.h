#pragma once

#include "session/ListeningRig.h"
#include "ui/QuickProbe.h"
#include "ui/nook/NookModel.h"
#include "ui/nook/NookWindow.h"

namespace quillet::test {

// A controller on virtual time with the Nook's views on it, drawn offscreen. It can listen: a
// fake sound server and a scripted recognizer stand in for the real ones.
struct NookHarness : ListeningRig {
    explicit NookHarness(AnswerBank bank, QJsonObject stored = {})
        : ListeningRig(std::move(stored))
        , vm(std::move(bank), &log, home.file("banks"), services())
        , model(vm, scheduler)
        , view(nook::createNookView(model)) {
        model.setQuitHandler([this] { ++quits; });
        view->show();
        settle();
    }

    // Lets bindings, layouts and a frame happen.
    void settle() {
        QCoreApplication::processEvents();
        view->grabWindow();
    }
    void advance(double seconds) {
        scheduler.advance(seconds);
        settle();
    }

    bool listen() { return startListening(vm); }

    QString text(const QString& name) { return shownText(*view, name); }
    QQuickItem* item(const QString& name) { return shownItem(*view, name); }

    SessionViewModel vm;
    nook::NookModel model;
    std::unique_ptr<QQuickView> view;
    int quits = 0;
};

// A card with `n` beats; beat i is said with the key "keyI".
inline Answer cardWithBeats(const QString& id, int n, const QString& cue) {
    Answer a{id, "Question " + id, {cue}, {}};
    for (int i = 0; i < n; ++i)
        a.beats.append(
            {QStringLiteral("Beat %1 of %2").arg(i).arg(id), {QStringLiteral("key%1").arg(i)}});
    return a;
}

inline AnswerBank twoCardBank() {
    return AnswerBank{{cardWithBeats("incident", 4, "broke in production"),
                       cardWithBeats("intro", 1, "about yourself")},
                      std::nullopt};
}

} // namespace quillet::test
