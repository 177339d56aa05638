#pragma once

#include "core/VirtualScheduler.h"
#include "session/FakePreferences.h"
#include "support/TempHome.h"
#include "ui/QuickProbe.h"
#include "ui/nook/NookPanelController.h"

#include <QFile>
#include <QQuickView>
#include <QTest>

namespace quillet::test {

// The Nook as the program shows it: the panel controller with the platform's backends, on
// virtual time (Qt Quick's own transitions run on the real clock), launched and exposed.
// With `withShippedBank` the product's own bank is the shipped one, as in a real install;
// otherwise there is none.
struct PanelHarness {
    explicit PanelHarness(const QStringList& arguments = {}, bool withShippedBank = false)
        : shippedBank(withShippedBank &&
                      QFile::copy(QStringLiteral(QUILLET_SOURCE_DIR "/resources/bank.json"),
                                  home.file("shipped.json"))) {
        controller.bootstrap(arguments);
        scheduler.advance(0); // the launch steps
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller.panel()));
    }
    QQuickView& panel() { return *controller.panel(); }
    QQuickItem* item(const QString& name) { return shownItem(panel(), name); }
    QString unpreppedFile() const { return home.file("unprepped.jsonl"); }

    TempHome home;
    bool shippedBank;
    VirtualScheduler scheduler;
    FakePreferences preferences;
    nook::NookPanelController controller{
        {&scheduler, &preferences, home.file("logs"), home.file("banks"),
         BankSources{home.file("bank.json"), home.file("shipped.json")},
         home.file("unprepped.jsonl"), nook::createWindowSystem(), nook::createGlobalHotKey()}};
};

} // namespace quillet::test
