#pragma once

// What the settings window's rows say, decided from the session controller's state. Pure
// functions, so that every rule of the rows can be read (and checked) in one place.
#include "audio/AudioDevice.h"
#include "audio/CallApp.h"
#include "bank/InterviewProfile.h"

#include <QList>
#include <QString>

namespace quillet {
class SessionViewModel;
}

namespace quillet::settings {

// One Pre-flight row: fine rows show a green check and a detail, the others an orange warning,
// or a red error when something the user set up is broken.
struct StatusRow {
    QString label;
    bool fine = false;
    QString text;
    bool broken = false;
    bool operator==(const StatusRow&) const = default;
};

// Model, Microphone, Output, Call app and Bank, in that order.
QList<StatusRow> preflightRows(const SessionViewModel& vm);

// One entry of a picker: what it reads and the value it selects (empty: none).
struct Choice {
    QString text;
    QString value;
    bool operator==(const Choice&) const = default;
};

// `noneText` first, then each device by name, " — system default" after the default one.
QList<Choice> deviceChoices(const QString& noneText, const QList<AudioDevice>& devices,
                            const QString& defaultUID);
QList<Choice> callAppChoices(const QList<CallApp>& running);
// A connected screen as the Nook display picker lists it.
struct ScreenName {
    QString name; // the window system's name for its connector ("DP-1"), possibly empty
    QString id;   // its display id; empty when the screen can't be told apart
    QString manufacturer = {}; // from the monitor's EDID, possibly empty
    QString model = {};
};
// "Primary", then each screen by what a user knows it as: "Built-in display" for a laptop's
// panel, else its manufacturer and model, else its connector ("Screen N" when it has none);
// screens that would read alike carry their connector too. A screen without an id is left
// out: choosing it could not be remembered apart from "Primary".
QList<Choice> displayChoices(const QList<ScreenName>& screens);
// "Automatic (picks X on this machine)" with the model "auto" picks (until the machine's speed
// is measured, the fixed choice it stands for meanwhile), then every model on offer with its
// size and, where it has one, its note.
QList<Choice> speechModelChoices(const QString& automaticPick, bool measured);
// The picker's value for a "speechModel" setting: "auto" for automatic (or nothing), else the
// model's identifier, whether the setting holds it or its short name.
QString speechModelChoice(const QString& setting);
// "Default bank", then "title · N answers" per interview.
QList<Choice> interviewChoices(const QList<InterviewProfile>& profiles);

// The share of the meter's width a level fills: the square root spreads the quiet end.
double meterFraction(double level, double scale);

enum class GateState { open, closed, off };
// The meter is active while the test runs or a session listens; the gate is open while it
// is active and the level is strictly above the threshold.
GateState gateState(bool meterActive, float level, float threshold);
QString gateText(GateState state);

QString collapseHelp(double seconds);

} // namespace quillet::settings
