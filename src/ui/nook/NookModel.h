#pragma once

#include "core/Scheduler.h"
#include "ui/nook/BeatListModel.h"
#include "ui/nook/TranscriptModel.h"

#include <QMap>
#include <QObject>
#include <QRect>
#include <QSizeF>
#include <QVariantList>

#include <functional>

namespace quillet {
class SessionViewModel;
}

namespace quillet::nook {

// The Nook's views read the session controller through this adapter: its values come as
// strings, numbers and lists that QML can bind to, with the texts and colours already
// decided, and its invokables forward to the controller's operations. The few states that
// belong to the view rather than the session (the card's lingering beats, quit arming, the
// waveform's history, the card clock) live here too, on the injectable scheduler.
class NookModel : public QObject {
    Q_OBJECT
    // Which main area shows: "summary", "picker", "card" or "pill".
    Q_PROPERTY(QString mainArea READ mainArea NOTIFY areaChanged)
    Q_PROPERTY(bool working READ working NOTIFY areaChanged)
    Q_PROPERTY(bool transcribing READ transcribing NOTIFY areaChanged)
    Q_PROPERTY(bool showingPicker READ showingPicker NOTIFY flagsChanged)
    Q_PROPERTY(bool showingTranscript READ showingTranscript NOTIFY flagsChanged)
    Q_PROPERTY(bool alwaysOnTop READ alwaysOnTop NOTIFY flagsChanged)
    Q_PROPERTY(bool settingsAvailable READ settingsAvailable NOTIFY flagsChanged)
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency NOTIFY accessibilityChanged)
    Q_PROPERTY(bool increaseContrast READ increaseContrast NOTIFY accessibilityChanged)

    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(QString statusColor READ statusColor NOTIFY statusChanged)
    Q_PROPERTY(QString statusDotColor READ statusDotColor NOTIFY statusChanged)
    // What the pill shows of the status: a failure by its title, with the message as detail.
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY statusChanged)
    Q_PROPERTY(QString statusDetail READ statusDetail NOTIFY statusChanged)
    // The card bar's one line.
    Q_PROPERTY(QString cardStatusText READ cardStatusText NOTIFY statusChanged)
    Q_PROPERTY(QString cardStatusColor READ cardStatusColor NOTIFY statusChanged)
    Q_PROPERTY(bool listening READ listening NOTIFY statusChanged)
    // The status is a failure; its text is the message.
    Q_PROPERTY(bool failed READ failed NOTIFY statusChanged)
    Q_PROPERTY(bool listenAvailable READ listenAvailable NOTIFY statusChanged)
    Q_PROPERTY(QString listenTooltip READ listenTooltip NOTIFY statusChanged)
    Q_PROPERTY(QVariantList waveform READ waveform NOTIFY waveformChanged)

    Q_PROPERTY(QString flashText READ flashText NOTIFY flashChanged)
    Q_PROPERTY(QString flashColor READ flashColor NOTIFY flashChanged)
    Q_PROPERTY(bool quitArmed READ quitArmed NOTIFY quitArmedChanged)

    Q_PROPERTY(QString cardQuestion READ cardQuestion NOTIFY cardChanged)
    Q_PROPERTY(bool rehearsing READ rehearsing NOTIFY cardChanged)
    Q_PROPERTY(bool hasVisibleBeats READ hasVisibleBeats NOTIFY cardChanged)
    Q_PROPERTY(QString unsaidText READ unsaidText NOTIFY cardChanged)
    Q_PROPERTY(bool anyUnsaid READ anyUnsaid NOTIFY cardChanged)
    Q_PROPERTY(QString coveredText READ coveredText NOTIFY cardChanged)
    Q_PROPERTY(bool showClock READ showClock NOTIFY cardChanged)
    Q_PROPERTY(QString clockText READ clockText NOTIFY clockChanged)
    Q_PROPERTY(QString clockColor READ clockColor NOTIFY clockChanged)
    Q_PROPERTY(quillet::nook::BeatListModel* beats READ beats CONSTANT)

    Q_PROPERTY(QString pickerTitle READ pickerTitle NOTIFY pickerChanged)
    Q_PROPERTY(QString bankLine READ bankLine NOTIFY pickerChanged)
    // The answers the filter keeps, each with its place in the bank ("row"); the answer the
    // no-match hint named when the picker opened comes first ("guess"), where the picker's
    // selection starts, so that Enter brings it up.
    Q_PROPERTY(QVariantList pickerAnswers READ pickerAnswers NOTIFY pickerChanged)
    Q_PROPERTY(QString pickerFilter READ pickerFilter WRITE setPickerFilter NOTIFY pickerChanged)
    Q_PROPERTY(int bankSize READ bankSize NOTIFY pickerChanged)
    Q_PROPERTY(QVariantList interviewItems READ interviewItems NOTIFY pickerChanged)

    Q_PROPERTY(QString summaryHeader READ summaryHeader NOTIFY summaryChanged)
    Q_PROPERTY(QString summaryQuestion READ summaryQuestion NOTIFY summaryChanged)
    Q_PROPERTY(QStringList droppedBeats READ droppedBeats NOTIFY summaryChanged)
    Q_PROPERTY(bool summaryHeardNothing READ summaryHeardNothing NOTIFY summaryChanged)

    Q_PROPERTY(bool headphoneWarning READ headphoneWarning NOTIFY noticesChanged)
    Q_PROPERTY(QString headphoneWarningText READ headphoneWarningText NOTIFY noticesChanged)
    Q_PROPERTY(QString systemAudioNotice READ systemAudioNotice NOTIFY noticesChanged)
    Q_PROPERTY(QString deviceNotice READ deviceNotice NOTIFY noticesChanged)
    Q_PROPERTY(QString recordingNotice READ recordingNotice NOTIFY noticesChanged)
    Q_PROPERTY(QString speedNotice READ speedNotice NOTIFY noticesChanged)
    Q_PROPERTY(QString hotkeyNotice READ hotkeyNotice NOTIFY noticesChanged)

    Q_PROPERTY(quillet::nook::TranscriptModel* transcript READ transcript CONSTANT)
    Q_PROPERTY(QVariantMap palette READ palette CONSTANT)

public:
    // Long enough to click a beat ticked by mistake again before it leaves.
    static constexpr double kExitLingerSeconds = 2.5;
    static constexpr double kQuitArmSeconds = 3.0;

    NookModel(SessionViewModel& vm, Scheduler& scheduler, QObject* parent = nullptr);
    ~NookModel() override;

    // Seams to the surroundings. Until a listen handler is given the listen button is hidden
    // and the listen hotkey does nothing.
    void setListenHandler(std::function<void()> toggleListening);
    void setCapturingAppName(const QString& name); // empty: microphone only
    void setQuitHandler(std::function<void()> quit);
    // Until a settings handler is given the settings button is hidden.
    void setSettingsHandler(std::function<void()> openSettings);
    void setAccessibility(bool reduceTransparency, bool increaseContrast);

    QString mainArea() const { return m_mainArea; }
    bool working() const;
    bool transcribing() const;
    bool showingPicker() const;
    bool showingTranscript() const;
    bool alwaysOnTop() const;
    bool settingsAvailable() const { return bool(m_openSettings); }
    bool reduceTransparency() const { return m_reduceTransparency; }
    bool increaseContrast() const { return m_increaseContrast; }
    QString statusText() const;
    QString statusColor() const;
    QString statusDotColor() const;
    QString statusTitle() const;
    QString statusDetail() const;
    QString cardStatusText() const;
    QString cardStatusColor() const;
    bool listening() const;
    bool failed() const;
    bool listenAvailable() const { return bool(m_listen); }
    QString listenTooltip() const;
    QVariantList waveform() const;
    QString flashText() const;
    QString flashColor() const;
    bool quitArmed() const { return m_quitArmed; }
    QString cardQuestion() const;
    bool rehearsing() const;
    bool hasVisibleBeats() const { return m_beats.rowCount() > 0; }
    QString unsaidText() const;
    bool anyUnsaid() const;
    QString coveredText() const;
    bool showClock() const;
    QString clockText() const;
    QString clockColor() const;
    BeatListModel* beats() { return &m_beats; }
    QString pickerTitle() const;
    QString bankLine() const;
    QVariantList pickerAnswers() const;
    QString pickerFilter() const { return m_pickerFilter; }
    void setPickerFilter(const QString& filter);
    int bankSize() const;
    QVariantList interviewItems() const;
    QString summaryHeader() const;
    QString summaryQuestion() const;
    QStringList droppedBeats() const;
    bool summaryHeardNothing() const;
    bool headphoneWarning() const;
    QString headphoneWarningText() const;
    QString systemAudioNotice() const;
    QString deviceNotice() const;
    QString recordingNotice() const;
    QString speedNotice() const;
    // Hotkeys that nothing can bind on this desktop, said once; empty when there is none.
    QString hotkeyNotice() const { return m_hotkeyNotice; }
    void setHotkeyNotice(const QString& text);
    TranscriptModel* transcript() { return &m_transcript; }
    QVariantMap palette() const;

    const QSet<int>& lingering() const { return m_lingering; }
    // One line on standard output, "[Nook] " and `text`, when QUILLET_NOOK_TRACE is set.
    void trace(const QString& text) const;

    // Actions of the view.
    Q_INVOKABLE void toggleListening();
    Q_INVOKABLE void togglePicker();
    Q_INVOKABLE void toggleTranscript();
    Q_INVOKABLE void pressQuit();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void tapPill();
    Q_INVOKABLE void endRehearsal();
    Q_INVOKABLE void dismissHeadphoneWarning();
    Q_INVOKABLE void dismissSystemAudioNotice();
    Q_INVOKABLE void dismissDeviceNotice();
    Q_INVOKABLE void dismissRecordingNotice();
    Q_INVOKABLE void dismissSpeedNotice();
    Q_INVOKABLE void dismissHotkeyNotice() { setHotkeyNotice({}); }
    Q_INVOKABLE void toggleBeat(int index);
    Q_INVOKABLE void collapseCard();
    Q_INVOKABLE void pick(int row);
    Q_INVOKABLE void rehearse(int row);
    Q_INVOKABLE void closePicker();
    Q_INVOKABLE void chooseInterview(const QString& slug);
    Q_INVOKABLE void interviewMenuShown();
    Q_INVOKABLE void rehearseAgain();
    Q_INVOKABLE void rehearseNext();
    Q_INVOKABLE void finishRehearsal();
    Q_INVOKABLE void reportContentSize(double width, double height);
    // A tooltip shows at this box of the panel (all zero: none shows).
    Q_INVOKABLE void reportToolTip(double x, double y, double width, double height);
    Q_INVOKABLE void gripPressed();

signals:
    void areaChanged();
    void flagsChanged();
    void accessibilityChanged();
    void statusChanged();
    void waveformChanged();
    void flashChanged();
    void quitArmedChanged();
    void cardChanged();
    void clockChanged();
    void pickerChanged();
    void summaryChanged();
    void noticesChanged();
    // The drawn content's size changed; the panel makes only that box take the mouse.
    void contentSizeChanged(QSizeF size);
    void toolTipRectChanged(QRect rect);
    // The grip was pressed: the panel starts a system move of its window.
    void dragRequested();

private:
    void updateArea();
    void showCardAnew();
    void onCoveredChanged();
    void endLinger(int index);
    void refreshCard();
    void scheduleClockTick();
    void onMicLevel();

    SessionViewModel& m_vm;
    Scheduler& m_scheduler;
    BeatListModel m_beats;
    QString m_hotkeyNotice;
    TranscriptModel m_transcript;
    std::function<void()> m_listen;
    std::function<void()> m_quit;
    std::function<void()> m_openSettings;
    QString m_capturingApp;
    bool m_reduceTransparency = false;
    bool m_increaseContrast = false;

    QString m_mainArea = QStringLiteral("pill");
    QString m_pickerFilter;
    QString m_cardID;
    QSet<int> m_shownCovered;
    QSet<int> m_lingering;
    QMap<int, TimerHandle> m_exitTasks;
    TimerHandle m_clockTask;
    bool m_quitArmed = false;
    TimerHandle m_quitTask;
    QList<float> m_history = QList<float>(5, 0.0f);
    QSizeF m_contentSize;
    bool m_tracing = false;
    QString m_tracedFooter;
    // The guess when the picker opened, kept while it is open so that rows never move under
    // the selection when the hint runs out.
    QString m_pickerGuess;
};

} // namespace quillet::nook
