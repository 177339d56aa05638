/*
 * View model for the settings window. It reads most values live from the SessionViewModel, turns
 * them into QVariant lists and strings for QML, and passes actions back. The constructor folds the
 * session's many signals into a few coarse notify signals, so a binding re-reads whenever any of
 * its sources change. Lists that need file reading are cached instead: lint issues, unprepped
 * questions, chronic drops, missed wordings, progress and the commands. They are rebuilt only by
 * refreshBank, which emits listsChanged once at the end.
 */
#include "ui/settings/SettingsModel.h"

#include "bank/BankLint.h"
#include "core/McpRegistration.h"
#include "core/Counted.h"
#include "records/AnswerProgress.h"
#include "records/Debrief.h"
#include "records/UnpreppedQuestions.h"
#include "session/SessionViewModel.h"
#include "speech/ModelCatalog.h"
#include "ui/nook/PanelPlacement.h"
#include "ui/settings/FileRevealer.h"
#include "ui/settings/SettingsText.h"

#include <QClipboard>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>

#include <cmath>

namespace quillet::settings {

namespace {

// Each choice becomes a map with "text" and "value" keys, the shape every choice list here hands
// to QML.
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
    // One session signal can feed several groups. inputDevicesChanged, for example, raises both
    // generalChanged and devicesChanged.
    for (auto signal :
         {&VM::modelReadyChanged, &VM::selectedInputUIDChanged, &VM::inputDevicesChanged,
          &VM::defaultInputUIDChanged, &VM::selectedOutputUIDChanged, &VM::outputDevicesChanged,
          &VM::defaultOutputUIDChanged, &VM::runningCallAppsChanged, &VM::bankChanged,
          &VM::bankOriginChanged, &VM::bankFileProblemChanged, &VM::autoCollapseSecondsChanged})
        connect(&vm, signal, this, &SettingsModel::generalChanged);
    for (auto signal :
         {&VM::inputDevicesChanged, &VM::outputDevicesChanged, &VM::defaultInputUIDChanged,
          &VM::defaultOutputUIDChanged, &VM::runningCallAppsChanged})
        connect(&vm, signal, this, &SettingsModel::devicesChanged);
    for (auto signal : {&VM::statusChanged, &VM::micTestingChanged, &VM::micLevelChanged,
                        &VM::vadThresholdChanged, &VM::vadTrailingSilenceChanged})
        connect(&vm, signal, this, &SettingsModel::meterChanged);
    // Seeded before the lambda below, so the first statusChanged compares against the real
    // previous kind.
    m_statusKind = vm.status().kind;
    for (auto signal : {&VM::speechModelChanged, &VM::vadTrailingSilenceChanged})
        connect(&vm, signal, this, &SettingsModel::speechModelsChanged);
    connect(&vm, &VM::statusChanged, this, [this] {
        // std::exchange stores the new kind and returns the old one. A status change that keeps
        // the kind listening emits nothing, while a change from another kind to listening emits
        // speechModelsChanged.
        if (std::exchange(m_statusKind, m_vm.status().kind) != m_vm.status().kind)
            emit speechModelsChanged();
    });
    for (auto signal : {&VM::bankChanged, &VM::bankOriginChanged, &VM::interviewsChanged,
                        &VM::activeInterviewIDChanged})
        connect(&vm, signal, this, &SettingsModel::bankChanged);
    // qGuiApp is null without a QGuiApplication, and then added or removed screens are not
    // followed.
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::screenAdded, this, &SettingsModel::screensChanged);
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, &SettingsModel::screensChanged);
    }
}

void SettingsModel::setDark(bool dark) {
    // A repeated value emits nothing, so the theme bindings are not re-evaluated.
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit appearanceChanged();
}

// Returns colour names mapped to hex strings. The three "secondaryNN" shades are always derived
// from the palette's own secondary colour.
QVariantMap SettingsModel::themeFor(bool dark) {
    const auto colours = [](std::initializer_list<std::pair<const char*, const char*>> pairs) {
        QVariantMap map;
        for (const auto& [name, value] : pairs)
            map.insert(QLatin1String(name), QLatin1String(value));
        // The meter's and the gate badge's shades of the secondary colour.
        for (const auto& [name, alpha] :
             {std::pair{"secondary18", 0.18}, {"secondary30", 0.3}, {"secondary80", 0.8}}) {
            // Keeps the secondary RGB and changes only the alpha. The light palette's #5e5e5e at
            // 0.8 becomes #cc5e5e5e.
            QColor shade(map.value(QStringLiteral("secondary")).toString());
            shade.setAlphaF(float(alpha));
            map.insert(QLatin1String(name), shade.name(QColor::HexArgb));
        }
        return map;
    };
    if (dark)
        // Every text colour reads at 4.5 : 1 or more on both the window and the cards; the
        // highlight (switches, the selected tab, the focus ring) and the meter's marks at 3 : 1.
        if (dark)
            return colours({{"window", "#242424"},
                            {"base", "#303030"},
                            {"text", "#f2f2f2"},
                            {"secondary", "#c0c0c0"},
                            {"tertiary", "#a8a8a8"},
                            {"border", "#4a4a4a"},
                            {"highlight", "#62a0ea"},
                            {"green", "#5ccf6c"},
                            {"orange", "#f0a030"},
                            {"red", "#ff7b72"},
                            {"mark", "#f2f2f2"}});
    // The light palette, used whenever `dark` is false.
    return colours({{"window", "#f6f5f4"},
                    {"base", "#ffffff"},
                    {"text", "#1e1e1e"},
                    {"secondary", "#5e5e5e"},
                    {"tertiary", "#6b6b6b"},
                    {"border", "#c8c6c2"},
                    {"highlight", "#1c71d8"},
                    {"green", "#1d7a32"},
                    {"orange", "#a85400"},
                    {"red", "#c01c28"},
                    {"mark", "#1e1e1e"}});
}

QString SettingsModel::productFolder() const {
    const QString folder = QFileInfo(m_places.bankFile).absolutePath();
    const QString home = QDir::homePath();
    // The trailing slash keeps /home/u2 from matching a home of /home/u. /home/u/.local/q becomes
    // ~/.local/q, and a folder outside home stays absolute.
    if (folder.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + folder.mid(home.size());
    return folder;
}

QVariantList SettingsModel::preflight() const {
    QVariantList rows;
    for (const StatusRow& row : preflightRows(m_vm))
        rows.append(QVariantMap{{QStringLiteral("label"), row.label},
                                {QStringLiteral("fine"), row.fine},
                                {QStringLiteral("broken"), row.broken},
                                {QStringLiteral("text"), row.text}});
    return rows;
}

QString SettingsModel::collapseHelp() const {
    return settings::collapseHelp(m_vm.autoCollapseSeconds());
}

QVariantList SettingsModel::displayChoices() const {
    QList<ScreenName> screens;
    // Screens are listed afresh on each call, and screensChanged is what prompts QML to call
    // again.
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(
            {screen->name(), nook::displayUUID(screen), screen->manufacturer(), screen->model()});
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
    // The meter runs during a mic test and also throughout a live session.
    return m_vm.micTesting() || listening();
}

QString SettingsModel::micTestLabel() const {
    return listening() ? QStringLiteral("Session live — meter shows the real gate")
                       : QStringLiteral("Test microphone");
}

QString SettingsModel::gateState() const {
    // `off`, and any value the switch does not cover, falls through to "off" after the switch.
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
    // Four decimals, so 0.01234 shows as "level 0.0123".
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
    // Sums the beats of every answer in the bank.
    int beats = 0;
    for (const Answer& answer : m_vm.bank().answers)
        beats += int(answer.beats.size());
    return beats;
}

// Static pass-through to settings::meterFraction.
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

// Leaving the audio tab stops any mic test, so the microphone is not held open unseen.
void SettingsModel::audioTabHidden() {
    m_vm.setMicTesting(false);
}

void SettingsModel::refreshBank() {
    m_vm.refreshInterviews();
    // A reference into the session's bank, used by every list built below.
    const QList<Answer>& answers = m_vm.bank().answers;
    m_lintIssues.clear();
    for (const BankLint::Issue& issue : BankLint::lint(answers))
        m_lintIssues.append(
            QVariantMap{{QStringLiteral("severity"), BankLint::severityName(issue.severity)},
                        {QStringLiteral("answerID"), issue.answerID},
                        {QStringLiteral("message"), issue.message}});
    m_unprepped.clear();
    // The default locale formats each entry's local date and time.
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
    // mid keeps at most kChronicShown entries and works on shorter lists too.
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
            m_missedWordings.append(
                QVariantMap{{QStringLiteral("text"), it->text},
                            {QStringLiteral("detail"),
                             QStringLiteral("picked: %1 · could become the cue \u201c%2\u201d")
                                 .arg(Debrief::questionText(it->answerID, answers),
                                      Debrief::suggestedCue(it->text))}});
        }
    // Built from the same answers as the lists above.
    refreshProgress(answers);
    // Both commands name the quillet program in the executable's directory.
    const QString program = QDir(m_places.executableDirectory).filePath(QStringLiteral("quillet"));
    m_registerCommand = quillet::registerCommand(program);
    m_mcpClientConfig = quillet::mcpClientConfig(program);
    // A single signal once every cached list and command is current.
    emit listsChanged();
}

void SettingsModel::refreshProgress(const QList<Answer>& answers) {
    m_answerProgress.clear();
    for (const AnswerProgress& progress :
         quillet::answerProgress(answers, m_places.logsDirectory, kProgressPoints)) {
        QVariantList coverage;
        // Ends as the pace of the last point that has one, and stays empty when none do.
        std::optional<double> pace;
        for (const ProgressPoint& point : progress.points) {
            coverage.append(point.coverage);
            if (point.wordsPerMinute)
                pace = point.wordsPerMinute;
        }
        // The percentage is rounded, so a last coverage of 0.666 reads 67%.
        QString detail = QStringLiteral("%1% of beats last time · %2")
                             .arg(std::lround(progress.points.last().coverage * 100))
                             .arg(counted(progress.points.size(), QStringLiteral("run")));
        if (pace)
            detail += QStringLiteral(" · %1 wpm").arg(std::lround(*pace));
        m_answerProgress.append(QVariantMap{
            {QStringLiteral("question"), Debrief::questionText(progress.answerID, answers)},
            {QStringLiteral("coverage"), coverage},
            {QStringLiteral("detail"), detail}});
    }
}

void SettingsModel::reloadBank() {
    m_vm.reloadBank(false);
    // The cached lists are rebuilt against the reloaded bank.
    refreshBank();
}

void SettingsModel::clearUnprepped() {
    // The file is cleared first, so the rebuild shows an empty list.
    UnpreppedQuestions::clear(m_places.unpreppedFile);
    refreshBank();
}

void SettingsModel::revealBank() {
    // Without a revealer, nothing happens.
    if (m_revealer)
        m_revealer->reveal(m_places.bankFile);
}

void SettingsModel::copyRegisterCommand() {
    copyText(m_registerCommand);
}

void SettingsModel::copyMcpClientConfig() {
    copyText(m_mcpClientConfig);
}

void SettingsModel::copyText(const QString& text) {
    // The commands stay empty until refreshBank has run, and copying them does nothing before
    // then.
    if (text.isEmpty())
        return;
    // Cleared first so that no richer format of an earlier copy lingers beside the text.
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

void SettingsModel::openLastDebrief() {
    // The note is shown only when there is no debrief to open, and it clears once one opens. The
    // signal fires only on change.
    const QString note = m_vm.openLastDebrief() ? QString() : QStringLiteral("No sessions yet");
    if (note != m_debriefNote) {
        m_debriefNote = note;
        emit debriefNoteChanged();
    }
}

int SettingsModel::bodyPixelSize() {
    const QFont font = QGuiApplication::font();
    // A pixel-sized font is used as it is. A point size is converted at 96 dpi and never goes
    // below 12, so 10 pt gives 13 and 8 pt gives 12 rather than 11.
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return std::max(12, int(std::lround(font.pointSizeF() * 96.0 / 72.0)));
}

void SettingsModel::playDemo() {
    // Nothing happens until a demo player has been set.
    if (m_playDemo)
        m_playDemo();
}

} // namespace quillet::settings
