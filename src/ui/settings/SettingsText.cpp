/*
 * Turns the session controller's state into the texts of the settings window's rows and the
 * entries of its pickers. preflightRows builds the status rows from the model, sound server,
 * devices, running call apps and bank. The picker builders each put a leading entry first (empty
 * value for none, primary or the default bank, ModelCatalog::kAutomatic for the speech model),
 * then one entry per item. The meter helpers map a level to a bar fraction and a gate state, then
 * the gate state to its text; nothing here keeps state between calls.
 */
#include "ui/settings/SettingsText.h"

#include "core/Counted.h"
#include "session/SessionViewModel.h"
#include "speech/ModelCatalog.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace quillet::settings {

namespace {

// An empty uid matches nothing, so "no choice" and "unknown device" both come back null; the
// pointer is into `devices`.
const AudioDevice* findDevice(const QList<AudioDevice>& devices, const QString& uid) {
    if (uid.isEmpty())
        return nullptr;
    for (const AudioDevice& device : devices)
        if (device.uid == uid)
            return &device;
    return nullptr;
}

// A chosen mic that is missing is only a warning (fine false, broken false); with no choice the
// row names the system's default input when the list has it, else reads "system default".
StatusRow microphoneRow(const SessionViewModel& vm) {
    const QString& chosen = vm.selectedInputUID();
    const AudioDevice* device = findDevice(vm.inputDevices(), chosen);
    if (!chosen.isEmpty() && !device)
        return {QStringLiteral("Microphone"), false,
                QStringLiteral("selected mic not connected — Settings › Audio")};
    if (!device)
        device = findDevice(vm.inputDevices(), vm.defaultInputUID());
    return {QStringLiteral("Microphone"), true,
            device ? device->name : QStringLiteral("system default")};
}

// The selected output, else the system default; an unknown uid still passes as "system default",
// while a built-in device is flagged because its sound would reach the microphone.
StatusRow outputRow(const SessionViewModel& vm) {
    const QString uid =
        vm.selectedOutputUID().isEmpty() ? vm.defaultOutputUID() : vm.selectedOutputUID();
    const AudioDevice* device = findDevice(vm.outputDevices(), uid);
    if (!device)
        return {QStringLiteral("Output"), true, QStringLiteral("system default")};
    if (device->isBuiltIn)
        return {QStringLiteral("Output"), false,
                device->name + QStringLiteral(" — that's speakers; wear headphones")};
    return {QStringLiteral("Output"), true, device->name};
}

} // namespace

QList<StatusRow> preflightRows(const SessionViewModel& vm) {
    QList<StatusRow> rows;
    // A load failure while the model is not ready is the one red Model case; otherwise the row is
    // fine only once the model is ready.
    if (!vm.modelReady() && !vm.modelLoadFailure().isEmpty())
        rows.append({QStringLiteral("Model"), false,
                     vm.modelLoadFailure() + QStringLiteral(" — Listen tries again"), true});
    else
        rows.append({QStringLiteral("Model"), vm.modelReady(),
                     vm.modelReady() ? QStringLiteral("loaded, decode-ready")
                                     : QStringLiteral("loads on Listen (seconds when cached)")});
    // Without the sound server nothing below it can be checked: each row says so, the first
    // with the server's own account of what is wrong and how to start it (told once: three
    // copies of it would fill the window).
    if (!vm.soundServerProblem().isEmpty()) {
        const QString down = QStringLiteral("sound server not reachable");
        rows.append({QStringLiteral("Microphone"), false,
                     down + QStringLiteral(": ") + vm.soundServerProblem(), true});
        // Output and Call app get the short text only, so the server's explanation appears once.
        for (const char* label : {"Output", "Call app"})
            rows.append({QString::fromLatin1(label), false, down, true});
    } else {
        rows.append(microphoneRow(vm));
        rows.append(outputRow(vm));
    }
    const QList<CallApp>& apps = vm.runningCallApps();
    // Only on a reachable server, since the other branch already added a Call app row; either way
    // the order stays Model, Microphone, Output, Call app, Bank.
    if (vm.soundServerProblem().isEmpty())
        rows.append({QStringLiteral("Call app"), !apps.isEmpty(),
                     apps.isEmpty() ? QStringLiteral("none running — start the call first")
                                    : apps.first().name});
    // A bank file problem is red; otherwise the row is fine with at least one answer and reads the
    // count plus where the bank came from, or "EMPTY" at zero.
    const qsizetype answers = vm.bank().answers.size();
    if (!vm.bankFileProblem().isEmpty())
        rows.append({QStringLiteral("Bank"), false, vm.bankFileProblem(), true});
    else
        rows.append({QStringLiteral("Bank"), answers > 0,
                     answers > 0 ? counted(answers, QStringLiteral("answer")) +
                                       QStringLiteral(" · ") + vm.bankOrigin().label()
                                 : QStringLiteral("EMPTY")});
    return rows;
}

QList<Choice> deviceChoices(const QString& noneText, const QList<AudioDevice>& devices,
                            const QString& defaultUID) {
    QList<Choice> choices{{noneText, {}}};
    for (const AudioDevice& device : devices) {
        // An empty default uid marks no device as the default, even one whose uid is also empty.
        const bool isDefault = !defaultUID.isEmpty() && device.uid == defaultUID;
        choices.append({device.name + (isDefault ? QStringLiteral(" — system default") : QString()),
                        device.uid});
    }
    return choices;
}

QList<Choice> callAppChoices(const QList<CallApp>& running) {
    QList<Choice> choices{{QStringLiteral("Auto (highest-priority running)"), {}}};
    for (const CallApp& app : running)
        choices.append({app.name, app.bundleID});
    return choices;
}

namespace {

// A laptop's own panel hangs on an embedded connector.
bool isBuiltInPanel(const QString& connector) {
    // Case-insensitive, so "edp-1" and "eDP-1" both count as the laptop panel.
    for (const char* prefix : {"eDP", "LVDS", "DSI"})
        if (connector.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    return false;
}

QString screenLabel(const ScreenName& screen, qsizetype index) {
    if (isBuiltInPanel(screen.name))
        return QStringLiteral("Built-in display");
    const QString manufacturer = screen.manufacturer.trimmed();
    const QString model = screen.model.trimmed();
    // EDIDs often repeat the maker in the model name ("Dell Inc." and "DELL U2720Q").
    const QString maker = manufacturer.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char('.'));
    if (!model.isEmpty() && (maker.isEmpty() || model.startsWith(maker, Qt::CaseInsensitive)))
        return model;
    if (!manufacturer.isEmpty())
        return model.isEmpty() ? manufacturer : manufacturer + QLatin1Char(' ') + model;
    // `index` is the screen's position in the full list, shown from 1: the third screen reads
    // "Screen 3".
    return screen.name.isEmpty() ? QStringLiteral("Screen %1").arg(index + 1) : screen.name;
}

} // namespace

QList<Choice> displayChoices(const QList<ScreenName>& screens) {
    QList<Choice> choices{{QStringLiteral("Primary"), {}}};
    // Labels are made for every screen first, so a duplicate is detected even against a screen
    // that is then skipped for lacking an id.
    QStringList labels;
    for (qsizetype i = 0; i < screens.size(); ++i)
        labels.append(screenLabel(screens[i], i));
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (screens[i].id.isEmpty())
            continue;
        QString label = labels[i];
        // Two monitors of one model: their connectors tell them apart.
        if (labels.count(label) > 1 && !screens[i].name.isEmpty() && label != screens[i].name)
            label += QStringLiteral(" (%1)").arg(screens[i].name);
        choices.append({label, screens[i].id});
    }
    return choices;
}

QList<Choice> speechModelChoices(const QString& automaticPick, bool measured) {
    const std::optional<ModelCatalog::Model> picked = ModelCatalog::find(automaticPick);
    // A pick the catalog doesn't know is shown by its raw identifier.
    const QString name = picked ? picked->shortName : automaticPick;
    QList<Choice> choices{
        {measured ? QStringLiteral("Automatic (picks %1 on this machine)").arg(name)
                  : QStringLiteral("Automatic (%1 until the first Listen measures this machine)")
                        .arg(name),
         QString::fromLatin1(ModelCatalog::kAutomatic)}};
    for (const ModelCatalog::Model& model : ModelCatalog::models()) {
        QString text = model.shortName + QStringLiteral(" · ") +
                       QLocale::c().formattedDataSize(model.bytes, 0, QLocale::DataSizeIecFormat);
        if (!model.note.isEmpty())
            text += QStringLiteral(" — ") + model.note;
        choices.append({text, model.identifier});
    }
    return choices;
}

QString speechModelChoice(const QString& setting) {
    const QString value = setting.trimmed();
    // Anything else goes through canonicalIdentifier, which is how a stored short name selects the
    // same entry as its identifier.
    if (value.isEmpty() || value == QLatin1String(ModelCatalog::kAutomatic))
        return QString::fromLatin1(ModelCatalog::kAutomatic);
    return ModelCatalog::canonicalIdentifier(value);
}

QList<Choice> interviewChoices(const QList<InterviewProfile>& profiles) {
    QList<Choice> choices{{QStringLiteral("Default bank"), {}}};
    for (const InterviewProfile& profile : profiles)
        choices.append({profile.title + QStringLiteral(" · ") +
                            counted(profile.answerCount, QStringLiteral("answer")),
                        profile.slug});
    return choices;
}

double meterFraction(double level, double scale) {
    // `!(scale > 0)` also rejects a NaN scale. E.g. level 0.25, scale 1 gives sqrt(0.25) = 0.5 of
    // the width; level 4 is capped at 1; a negative level is clamped to 0.
    if (!(scale > 0) || std::isnan(level))
        return 0;
    return std::min(1.0, std::sqrt(std::max(level, 0.0) / scale));
}

GateState gateState(bool meterActive, float level, float threshold) {
    if (!meterActive)
        return GateState::off;
    // Strictly above: a level equal to the threshold leaves the gate closed.
    return level > threshold ? GateState::open : GateState::closed;
}

QString gateText(GateState state) {
    switch (state) {
    case GateState::open:
        return QStringLiteral("speech — gate open");
    case GateState::closed:
        return QStringLiteral("quiet — below threshold");
    case GateState::off:
        // Breaking out lets every path, including an out-of-range value, end at the "meter off"
        // return below.
        break;
    }
    return QStringLiteral("meter off");
}

QString collapseHelp(double seconds) {
    // Whole seconds, rounded: 2.5 reads "3s".
    return QStringLiteral("A fully covered card lingers %1s, then collapses to the pill.")
        .arg(qRound64(seconds));
}

} // namespace quillet::settings
