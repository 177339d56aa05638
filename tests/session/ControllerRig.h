#pragma once

#include "core/VirtualScheduler.h"
#include "records/SessionLog.h"
#include "session/FakePreferences.h"
#include "session/SessionViewModel.h"
#include "support/TempHome.h"

#include <QJsonObject>

namespace quillet::test {

// What a controller on virtual time stands on: a private home, a virtual clock at a fixed
// moment, a log there and stored preferences. A harness derives from it and builds its
// controller from `services()`; the rig's members exist before any of the harness's own.
struct ControllerRig {
    explicit ControllerRig(QJsonObject stored = {})
        : preferences(std::move(stored)) {}

    SessionServices services() {
        SessionServices s;
        s.scheduler = &scheduler;
        s.preferences = &preferences;
        s.bankSources = {home.file("bank.json"), home.file("shipped.json")};
        return s;
    }

    TempHome home;
    VirtualScheduler scheduler{
        QDateTime::fromString(QStringLiteral("2026-12-12T10:00:00Z"), Qt::ISODate)};
    SessionLog log{home.file("logs"), [this] { return scheduler.now(); }};
    FakePreferences preferences;
};

} // namespace quillet::test
