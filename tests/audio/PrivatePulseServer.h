#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <vector>

namespace quillet::test {

// A PulseAudio daemon of the test's own: its own runtime folder and socket, never the
// user's server. It offers built-in speakers, USB headphones and two microphones (built in,
// the default, and USB), each fed by a null sink of its own, so that a test makes a
// microphone hear something by playing into its feed. PULSE_SERVER points at it while the
// object lives; the daemon is killed with it.
class PrivatePulseServer {
public:
    PrivatePulseServer();
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString file(const QString& name) const { return m_dir.filePath(name); }

    // The daemon dies at once, as if it crashed.
    void kill();

    // Sound files made for the test: spoken text (espeak-ng) and a sine tone.
    QString speech(const QString& text);
    QString tone(double hertz, double seconds, double amplitude, int rate = 16000,
                 int channels = 1);
    QString silence(double seconds) { return tone(0.0, seconds, 0.0); }
    // A 16 kHz mono file of the given samples (±1.0).
    QString recording(const std::vector<float>& samples16k);

    // A playback client posing as an application: it plays `file` on `sink` (the default
    // output when empty) under the given application properties until it ends or the
    // process is destroyed.
    struct Identity {
        QString applicationName;
        QString processBinary;
    };
    struct StopPlayer {
        void operator()(QProcess* player) const;
    };
    using Player = std::unique_ptr<QProcess, StopPlayer>;
    Player play(const QString& file, const Identity& as, const QString& sink = {});

    // The number of playback streams the server has, -1 when it cannot be asked.
    int playbackStreamCount();
    // Waits until the server has `count` playback streams; false on timeout.
    bool waitForPlaybackStreams(int count,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Runs the server's command-line client with `arguments`; its standard output.
    QByteArray pactl(const QStringList& arguments);

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QByteArray m_previousServer;
    bool m_hadPreviousServer = false;
    QString m_error;
    int m_filesMade = 0;
};

} // namespace quillet::test
