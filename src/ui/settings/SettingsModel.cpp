#include "ui/settings/SettingsModel.h"

#include "bank/BankLint.h"
#include "core/LauncherScript.h"
#include "records/Debrief.h"
#include "records/UnpreppedQuestions.h"
#include "session/SessionViewModel.h"
#include "speech/ModelCatalog.h"
#include "ui/nook/PanelPlacement.h"
#include "ui/settings/FileRevealer.h"
#include "ui/settings/SettingsText.h"

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>

namespace quillet::settings {

namespace {

QVariantList toVariant(const QList<Choice>& choices) {
    QVariantList list;
    for (const Choice& choice : choices)
        list.append(QVariantMap{{QStringLiteral("text"), choice.text},
                                {QStringLiteral("value"), choice.value}});
    return list;
}

} // namespace

SettingsModel::SettingsModel(SessionViewModel& vm, SettingsPlaces places, FileRevealer* revealer,
                             QObject* parent)
    : QObject(parent)
    , m_vm(vm)
    , m_places(std::move(places))
    , m_revealer(revealer) {
    using VM = SessionViewModel;
    for (auto signal :
         {&VM::modelReadyChanged, &VM::selectedInputUIDChanged, &VM::inputDevicesChanged,
          &VM::defaultInputUIDChanged, &VM::selectedOutputUIDChanged, &VM::outputDevicesChanged,
          &VM::defaultOutputUIDChanged, &VM::runningCallAppsChanged, &VM::bankChanged,
          &VM::bankOriginChanged, &VM::autoCollapseSecondsChanged})
        connect(&vm, signal, this, &SettingsModel::generalChanged);
    for (auto signal :
         {&VM::inputDevicesChanged, &VM::outputDevicesChanged, &VM::defaultInputUIDChanged,
          &VM::defaultOutputUIDChanged, &VM::runningCallAppsChanged})
        connect(&vm, signal, this, &SettingsModel::devicesChanged);
    for (auto signal : {&VM::statusChanged, &VM::micTestingChanged, &VM::micLevelChanged,
                        &VM::vadThresholdChanged, &VM::vadTrailingSilenceChanged})
        connect(&vm, signal, this, &SettingsModel::meterChanged);
    m_statusKind = vm.status().kind;
    for (auto signal : {&VM::speechModelChanged, &VM::vadTrailingSilenceChanged})
        connect(&vm, signal, this, &SettingsModel::speechModelsChanged);
    connect(&vm, &VM::statusChanged, this, [this] {
        if (std::exchange(m_statusKind, m_vm.status().kind) != m_vm.status().kind)
            emit speechModelsChanged();
    });
    for (auto signal : {&VM::bankChanged, &VM::bankOriginChanged, &VM::interviewsChanged,
                        &VM::activeInterviewIDChanged})
        connect(&vm, signal, this, &SettingsModel::bankChanged);
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::screenAdded, this, &SettingsModel::screensChanged);
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, &SettingsModel::screensChanged);
    }
}

void SettingsModel::setDark(bool dark) {
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit appearanceChanged();
}

QVariantMap SettingsModel::theme() const {
    const auto colours = [](std::initializer_list<std::pair<const char*, const char*>> pairs) {
        QVariantMap map;
        for (const auto& [name, value] : pairs)
            map.insert(QLatin1String(name), QLatin1String(value));
        // The meter's and the gate badge's shades of the secondary colour.
        for (const auto& [name, alpha] :
             {std::pair{"secondary18", 0.18}, {"secondary30", 0.3}, {"secondary80", 0.8}}) {
            QColor shade(map.value(QStringLiteral("secondary")).toString());
            shade.setAlphaF(float(alpha));
            map.insert(QLatin1String(name), shade.name(QColor::HexArgb));
        }
        return map;
    };
    if (m_dark)
        return colours({{"window", "#242424"},
                        {"base", "#303030"},
                        {"text", "#f2f2f2"},
                        {"secondary", "#a8a8a8"},
                        {"tertiary", "#7c7c7c"},
                        {"border", "#404040"},
                        {"highlight", "#62a0ea"},
                        {"green", "#4ac15b"},
                        {"orange", "#f0a030"},
                        {"red", "#ff5a4f"}});
    return colours({{"window", "#f6f5f4"},
                    {"base", "#ffffff"},
                    {"text", "#1e1e1e"},
                    {"secondary", "#6b6b6b"},
                    {"tertiary", "#9a9a9a"},
                    {"border", "#dad8d4"},
                    {"highlight", "#3584e4"},
                    {"green", "#2e9e44"},
                    {"orange", "#e5850b"},
                    {"red", "#d93a2f"}});
}

QVariantList SettingsModel::preflight() const {
    QVariantList rows;
    for (const StatusRow& row : preflightRows(m_vm))
        rows.append(QVariantMap{{QStringLiteral("label"), row.label},
                                {QStringLiteral("fine"), row.fine},
                                {QStringLiteral("text"), row.text}});
    return rows;
}

QString SettingsModel::collapseHelp() const {
    return settings::collapseHelp(m_vm.autoCollapseSeconds());
}

QVariantList SettingsModel::displayChoices() const {
    QList<ScreenName> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append({screen->name(), nook::displayUUID(screen)});
    return toVariant(settings::displayChoices(screens));
}

QVariantList SettingsModel::speechModelChoices() const {
    return toVariant(settings::speechModelChoices(m_vm.automaticModel(), m_vm.speedMeasured()));
}

QString SettingsModel::speechModelChoice() const {
    return settings::speechModelChoice(m_vm.speechModel());
}

QVariantList SettingsModel::inputChoices() const {
    return toVariant(deviceChoices(QStringLiteral("System default"), m_vm.inputDevices(),
                                   m_vm.defaultInputUID()));
}

QVariantList SettingsModel::outputChoices() const {
    return toVariant(deviceChoices(QStringLiteral("Leave system alone"), m_vm.outputDevices(),
                                   m_vm.defaultOutputUID()));
}

QVariantList SettingsModel::callAppChoices() const {
    return toVariant(settings::callAppChoices(m_vm.runningCallApps()));
}

bool SettingsModel::listening() const {
    return m_vm.status().kind == Status::Kind::listening;
}

bool SettingsModel::micTestOn() const {
    return m_vm.micTesting() || listening();
}

QString SettingsModel::micTestLabel() const {
    return listening() ? QStringLiteral("Session live — meter shows the real gate")
                       : QStringLiteral("Test microphone");
}

QString SettingsModel::gateState() const {
    switch (settings::gateState(meterActive(), m_vm.micLevel(), m_vm.vadThreshold())) {
    case GateState::open:
        return QStringLiteral("open");
    case GateState::closed:
        return QStringLiteral("closed");
    case GateState::off:
        break;
    }
    return QStringLiteral("off");
}

QString SettingsModel::gateText() const {
    return settings::gateText(
        settings::gateState(meterActive(), m_vm.micLevel(), m_vm.vadThreshold()));
}

QString SettingsModel::levelText() const {
    return QStringLiteral("level ") + QString::number(double(m_vm.micLevel()), 'f', 4);
}

QString SettingsModel::thresholdText() const {
    return QString::number(double(m_vm.vadThreshold()), 'f', 4);
}

QString SettingsModel::pauseText() const {
    return QString::number(m_vm.vadTrailingSilence(), 'f', 1) + QLatin1Char('s');
}

QVariantList SettingsModel::interviewChoices() const {
    return toVariant(settings::interviewChoices(m_vm.interviews()));
}

QString SettingsModel::sourceText() const {
    return m_vm.bankOrigin().label();
}

int SettingsModel::answerCount() const {
    return int(m_vm.bank().answers.size());
}

int SettingsModel::beatCount() const {
    int beats = 0;
    for (const Answer& answer : m_vm.bank().answers)
        beats += int(answer.beats.size());
    return beats;
}

double SettingsModel::meterFraction(double level, double scale) {
    return settings::meterFraction(level, scale);
}

void SettingsModel::refreshDevices() {
    m_vm.refreshRunningCallApps();
    m_vm.refreshDevices();
}

void SettingsModel::setMicTesting(bool on) {
    m_vm.setMicTesting(on);
}

void SettingsModel::audioTabHidden() {
    m_vm.setMicTesting(false);
}

void SettingsModel::refreshBank() {
    m_vm.refreshInterviews();
    const QList<Answer>& answers = m_vm.bank().answers;
    m_lintIssues.clear();
    for (const BankLint::Issue& issue : BankLint::lint(answers))
        m_lintIssues.append(
            QVariantMap{{QStringLiteral("severity"), BankLint::severityName(issue.severity)},
                        {QStringLiteral("answerID"), issue.answerID},
                        {QStringLiteral("message"), issue.message}});
    m_unprepped.clear();
    const QLocale locale;
    for (const UnpreppedQuestions::Entry& entry :
         UnpreppedQuestions::load(m_places.unpreppedFile)) {
        const QDateTime local = entry.ts.toLocalTime();
        m_unprepped.append(QVariantMap{
            {QStringLiteral("when"), abbreviatedDate(local.date(), locale) + QStringLiteral(", ") +
                                         shortTime(local.time(), locale)},
            {QStringLiteral("text"), entry.text}});
    }
    m_chronicBeats.clear();
    const QList<Debrief::BeatHitRate> drops =
        Debrief::chronicDrops(answers, m_places.logsDirectory, 2);
    for (const Debrief::BeatHitRate& drop : drops.mid(0, kChronicShown))
        m_chronicBeats.append(
            QVariantMap{{QStringLiteral("beatText"), drop.beatText},
                        {QStringLiteral("detail"), QStringLiteral("unsaid in %1 of %2 runs · %3")
                                                       .arg(drop.misses)
                                                       .arg(drop.attempts)
                                                       .arg(drop.answerID)}});
    m_missedWordings.clear();
    for (const Debrief::LogMissedWordings& log : Debrief::missedWordings(m_places.logsDirectory))
        for (auto it = log.missed.crbegin(); it != log.missed.crend(); ++it) {
            if (m_missedWordings.size() >= kMissedShown)
                break;
            m_missedWordings.append(QVariantMap{
                {QStringLiteral("text"), it->text},
                {QStringLiteral("detail"),
                 QStringLiteral("picked: %1 · could become the cue \u201c%2\u201d")
                     .arg(Debrief::questionText(it->answerID, answers),
                          Debrief::suggestedCue(it->text))}});
        }
    const std::optional<QString> launcher = launcherScript(m_places.executableDirectory);
    m_registerCommand = launcher ? quillet::registerCommand(*launcher) : QString();
    emit listsChanged();
}

void SettingsModel::reloadBank() {
    m_vm.reloadBank(false);
    refreshBank();
}

void SettingsModel::clearUnprepped() {
    UnpreppedQuestions::clear(m_places.unpreppedFile);
    refreshBank();
}

void SettingsModel::revealBank() {
    if (m_revealer)
        m_revealer->reveal(m_places.bankFile);
}

void SettingsModel::copyRegisterCommand() {
    if (m_registerCommand.isEmpty())
        return;
    // Cleared first so that no richer format of an earlier copy lingers beside the text.
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_registerCommand);
}

void SettingsModel::openLastDebrief() {
    m_vm.openLastDebrief();
}

void SettingsModel::playDemo() {
    if (m_playDemo)
        m_playDemo();
}

} // namespace quillet::settings
