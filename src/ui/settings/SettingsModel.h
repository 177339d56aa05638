#pragma once

#include "bank/AnswerBank.h"
#include "session/SessionTypes.h"
#include "ui/settings/DesktopChoices.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace quillet {
class SessionViewModel;
}

namespace quillet::settings {

class FileRevealer;

// Where the Bank tab reads from: the logs for the chronic list, the captured questions, the
// default bank file that "Reveal" shows, and the program's own folder, beside or below which the
// MCP server's launcher script is shipped.
struct SettingsPlaces {
    QString logsDirectory;
    QString unpreppedFile;
    QString bankFile;
    QString executableDirectory;
};

// The settings window's views read the session controller through this adapter where a row
// needs a decision (which text, which warning, which choices); plain settings they bind on
// the controller itself. The Bank tab's three lists are snapshots taken by refreshBank().
class SettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList preflight READ preflight NOTIFY generalChanged)
    Q_PROPERTY(QString collapseHelp READ collapseHelp NOTIFY generalChanged)
    Q_PROPERTY(QVariantList displayChoices READ displayChoices NOTIFY screensChanged)

    Q_PROPERTY(QVariantList speechModelChoices READ speechModelChoices NOTIFY speechModelsChanged)
    Q_PROPERTY(QString speechModelChoice READ speechModelChoice NOTIFY speechModelsChanged)
    Q_PROPERTY(QVariantList inputChoices READ inputChoices NOTIFY devicesChanged)
    Q_PROPERTY(QVariantList outputChoices READ outputChoices NOTIFY devicesChanged)
    Q_PROPERTY(QVariantList callAppChoices READ callAppChoices NOTIFY devicesChanged)

    Q_PROPERTY(bool listening READ listening NOTIFY meterChanged)
    Q_PROPERTY(bool micTestOn READ micTestOn NOTIFY meterChanged)
    Q_PROPERTY(QString micTestLabel READ micTestLabel NOTIFY meterChanged)
    Q_PROPERTY(bool meterActive READ meterActive NOTIFY meterChanged)
    Q_PROPERTY(QString gateState READ gateState NOTIFY meterChanged)
    Q_PROPERTY(QString gateText READ gateText NOTIFY meterChanged)
    Q_PROPERTY(QString levelText READ levelText NOTIFY meterChanged)
    Q_PROPERTY(QString thresholdText READ thresholdText NOTIFY meterChanged)
    Q_PROPERTY(QString pauseText READ pauseText NOTIFY meterChanged)

    Q_PROPERTY(QVariantList interviewChoices READ interviewChoices NOTIFY bankChanged)
    Q_PROPERTY(QString sourceText READ sourceText NOTIFY bankChanged)
    Q_PROPERTY(int answerCount READ answerCount NOTIFY bankChanged)
    Q_PROPERTY(int beatCount READ beatCount NOTIFY bankChanged)
    Q_PROPERTY(QVariantList lintIssues READ lintIssues NOTIFY listsChanged)
    Q_PROPERTY(QVariantList chronicBeats READ chronicBeats NOTIFY listsChanged)
    // Interviewer lines answered by a pick by hand, across the logs: wordings to add as cues.
    Q_PROPERTY(QVariantList missedWordings READ missedWordings NOTIFY listsChanged)
    // Each answer's share of beats said over its latest runs ({question, coverage: [0..1],
    // detail}), for a sparkline per answer.
    Q_PROPERTY(QVariantList answerProgress READ answerProgress NOTIFY listsChanged)
    Q_PROPERTY(QVariantList unprepped READ unprepped NOTIFY listsChanged)
    // The command that registers the MCP server with the Claude command-line tool; empty when
    // the program ships without the server's launcher script.
    Q_PROPERTY(QString registerCommand READ registerCommand NOTIFY listsChanged)
    Q_PROPERTY(QString mcpClientConfig READ mcpClientConfig NOTIFY listsChanged)

    // The folder that holds the bank, the banks and the retained audio, as the user would type
    // it ("~/.local/share/Quillet", or wherever $QUILLET_HOME points).
    Q_PROPERTY(QString productFolder READ productFolder CONSTANT)

    // What "Open last debrief" found when there was nothing to open; empty otherwise.
    Q_PROPERTY(QString debriefNote READ debriefNote NOTIFY debriefNoteChanged)
    // The desktop's body text size in pixels; help texts are a step smaller.
    Q_PROPERTY(int bodyPixelSize READ bodyPixelSize CONSTANT)

    Q_PROPERTY(bool dark READ dark NOTIFY appearanceChanged)
    // The window's colours for the desktop's light or dark preference: window, base, text,
    // secondary (and secondary18/30/80 at those opacities), tertiary, border, highlight,
    // green, orange, red, and mark (the meter's peak).
    Q_PROPERTY(QVariantMap theme READ theme NOTIFY appearanceChanged)
    // The hotkeys' bindings and commands, and the daily update check.
    Q_PROPERTY(quillet::settings::DesktopChoices* desktop READ desktop CONSTANT)

public:
    // The chronic list shows the worst few only.
    static constexpr int kChronicShown = 5;
    // The newest missed wordings shown.
    static constexpr int kMissedShown = 8;
    // The progress sparklines show each answer's latest runs.
    static constexpr int kProgressPoints = 12;

    SettingsModel(SessionViewModel& vm, SettingsPlaces places, FileRevealer* revealer,
                  QObject* parent = nullptr);

    SessionViewModel& vm() const { return m_vm; }
    DesktopChoices* desktop() { return &m_desktop; }
    // "Play demo script": the owner brings the Nook to the front and plays the demo.
    void setDemoHandler(std::function<void()> playDemo) { m_playDemo = std::move(playDemo); }
    void setDark(bool dark);

    QVariantList preflight() const;
    QString collapseHelp() const;
    QVariantList displayChoices() const;
    QVariantList speechModelChoices() const;
    QString speechModelChoice() const;
    QVariantList inputChoices() const;
    QVariantList outputChoices() const;
    QVariantList callAppChoices() const;
    bool listening() const;
    bool micTestOn() const;
    QString micTestLabel() const;
    bool meterActive() const { return micTestOn(); }
    QString gateState() const;
    QString gateText() const;
    QString levelText() const;
    QString thresholdText() const;
    QString pauseText() const;
    QVariantList interviewChoices() const;
    QString sourceText() const;
    int answerCount() const;
    int beatCount() const;
    QVariantList lintIssues() const { return m_lintIssues; }
    QVariantList chronicBeats() const { return m_chronicBeats; }
    QVariantList missedWordings() const { return m_missedWordings; }
    QVariantList answerProgress() const { return m_answerProgress; }
    QVariantList unprepped() const { return m_unprepped; }
    QString registerCommand() const { return m_registerCommand; }
    QString mcpClientConfig() const { return m_mcpClientConfig; }
    QString productFolder() const;
    QString debriefNote() const { return m_debriefNote; }
    static int bodyPixelSize();
    bool dark() const { return m_dark; }
    QVariantMap theme() const { return themeFor(m_dark); }
    // The colours of the light or the dark scheme, for every window drawn in the settings'
    // style (the update dialog too).
    static QVariantMap themeFor(bool dark);

    Q_INVOKABLE static double meterFraction(double level, double scale);

    // The Pre-flight section or the call-app picker came on screen: read the device and
    // call-app lists again.
    Q_INVOKABLE void refreshDevices();
    Q_INVOKABLE void setMicTesting(bool on);
    // Leaving the Audio tab (or closing the window on it) ends the microphone test.
    Q_INVOKABLE void audioTabHidden();
    // The Bank tab's refresh: interviews, then the lint, captured and chronic snapshots, and
    // whether the MCP server's launcher is there to register.
    Q_INVOKABLE void refreshBank();
    Q_INVOKABLE void reloadBank();
    Q_INVOKABLE void clearUnprepped();
    Q_INVOKABLE void revealBank();
    // "Copy command": the clipboard holds the register command alone, as plain text.
    Q_INVOKABLE void copyRegisterCommand();
    Q_INVOKABLE void copyMcpClientConfig();
    Q_INVOKABLE void openLastDebrief();
    Q_INVOKABLE void playDemo();

signals:
    void generalChanged();
    // The setting, or what "auto" stands for (a new measurement, another pause length).
    void speechModelsChanged();
    void screensChanged();
    void devicesChanged();
    void meterChanged();
    void bankChanged();
    void listsChanged();
    void appearanceChanged();
    void debriefNoteChanged();
    // The window came on screen: the shown tab refreshes as if it had just appeared.
    void appeared();

private:
    static void copyText(const QString& text);

    void refreshProgress(const QList<Answer>& answers);
    SessionViewModel& m_vm;
    DesktopChoices m_desktop;
    SettingsPlaces m_places;
    FileRevealer* m_revealer;
    std::function<void()> m_playDemo;
    QVariantList m_lintIssues;
    QVariantList m_chronicBeats;
    QVariantList m_missedWordings;
    QVariantList m_answerProgress;
    QVariantList m_unprepped;
    QString m_registerCommand;
    QString m_mcpClientConfig;
    bool m_dark = false;
    QString m_debriefNote;
    // The status kind last seen: a measurement of the machine ends with a change of kind.
    Status::Kind m_statusKind = Status::Kind::idle;
};

} // namespace quillet::settings
