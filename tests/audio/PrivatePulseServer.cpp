/*
 * Runs a throwaway PulseAudio daemon for the audio tests and gives them tools to drive it. The
 * constructor writes a startup script into its own folder, starts the daemon with every file it
 * keeps confined there, points PULSE_SERVER at its socket for the whole test process, and polls
 * pactl until the server answers. Any failure leaves a message in m_error and returns early. Tones
 * and 16 kHz recordings are written with libsndfile and speech with espeak-ng, all into the same
 * folder; play runs paplay under a chosen client identity. The destructor kills the daemon and
 * restores PULSE_SERVER as it was.
 */
#include "audio/PrivatePulseServer.h"

#include <sndfile.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cmath>
#include <numbers>
#include <vector>

namespace quillet::test {
namespace {

// Null sinks stand for the outputs and for what each microphone hears; remapped monitors of
// the feeds are the microphones (input-only devices).
constexpr char kServerScript[] = R"(
load-module module-native-protocol-unix socket=%1 auth-anonymous=1
load-module module-null-sink sink_name=speakers sink_properties="device.description='Built-in Speakers' device.form_factor=internal device.bus=pci"
load-module module-null-sink sink_name=headphones sink_properties="device.description='USB Headphones' device.form_factor=headphone device.bus=usb"
load-module module-null-sink sink_name=micfeed sink_properties="device.description='Microphone Feed'"
load-module module-null-sink sink_name=usbfeed sink_properties="device.description='USB Microphone Feed'"
load-module module-remap-source source_name=mic master=micfeed.monitor source_properties="device.description='Built-in Microphone' device.form_factor=internal device.bus=pci"
load-module module-remap-source source_name=usbmic master=usbfeed.monitor source_properties="device.description='USB Microphone' device.bus=usb"
set-default-sink speakers
set-default-source mic
)";

// Writes interleaved float samples as 16-bit PCM WAV, with libsndfile scaling the -1..1 range.
// sf_write_float counts items rather than frames, so samples.size() is frames times channels.
// Returns true only if every item was written; a partial write still leaves a file on disk.
bool writeWav(const QString& path, const std::vector<float>& samples, int rate, int channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const sf_count_t written = sf_write_float(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    return written == sf_count_t(samples.size());
}

} // namespace

// Reads the old value before the constructor replaces it. The separate flag tells an unset
// variable from one set to empty, so the destructor can restore either exactly.
PrivatePulseServer::PrivatePulseServer()
    : m_previousServer(qgetenv("PULSE_SERVER"))
    , m_hadPreviousServer(qEnvironmentVariableIsSet("PULSE_SERVER")) {
    // The socket path fills the script's %1, and clients reach the server through it.
    const QString socket = m_dir.filePath(QStringLiteral("native"));
    const QString script = m_dir.filePath(QStringLiteral("server.pa"));
    QFile scriptFile(script);
    // Returning here leaves the daemon unstarted, with only m_error set.
    if (!m_dir.isValid() || !scriptFile.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the server's script");
        return;
    }
    scriptFile.write(QString::fromLatin1(kServerScript).arg(socket).toUtf8());
    scriptFile.close();

    // Everything the daemon keeps (runtime files, cookie, state) stays in the test's folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Runtime files, cookie, state and configuration of the daemon all land in the test's folder
    // rather than the user's.
    for (const char* variable :
         {"XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "HOME", "XDG_CONFIG_HOME"})
        environment.insert(QString::fromLatin1(variable), m_dir.path());
    // The daemon must not inherit the variable that names another server, and with no session bus
    // address it has no session bus to join.
    environment.remove(QStringLiteral("PULSE_SERVER"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_daemon.setProcessEnvironment(environment);
    // Both output streams go to one log, which is read back when startup fails.
    m_daemon.setStandardOutputFile(m_dir.filePath(QStringLiteral("daemon.log")));
    m_daemon.setStandardErrorFile(m_dir.filePath(QStringLiteral("daemon.log")));
    // As root the daemon only warns that it is not meant to run so; --system=no keeps it a
    // per-user daemon, -n skips the machine's default script.
    m_daemon.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("-F"), script,
                    QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"),
                    QStringLiteral("--use-pid-file=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
                    QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-target=stderr"),
                    QStringLiteral("--log-level=error")});
    // This only confirms that the process launched, not that the server accepts clients; the poll
    // below waits for that.
    if (!m_daemon.waitForStarted(5000)) {
        m_error = QStringLiteral("pulseaudio did not start: ") + m_daemon.errorString();
        return;
    }
    // This changes the environment of this whole process and of every child started after it, so
    // pactl, paplay and the capture classes all reach this daemon. It must be set before the poll,
    // or pactl would ask another server.
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket).toUtf8());

    // Polls every 50 ms for up to 15 s, and gives up early if the daemon exits, reporting its log.
    QDeadlineTimer deadline(std::chrono::seconds(15));
    // pactl gives empty output on a timeout or a nonzero exit, so empty means the server is not
    // yet answering.
    while (pactl({QStringLiteral("info")}).isEmpty()) {
        if (deadline.hasExpired() || m_daemon.state() != QProcess::Running) {
            QFile log(m_dir.filePath(QStringLiteral("daemon.log")));
            log.open(QIODevice::ReadOnly);
            m_error =
                QStringLiteral("pulseaudio did not come up: ") + QString::fromUtf8(log.readAll());
            return;
        }
        QThread::msleep(50);
    }
}

PrivatePulseServer::~PrivatePulseServer() {
    // The daemon is killed before PULSE_SERVER is restored.
    kill();
    if (m_hadPreviousServer)
        qputenv("PULSE_SERVER", m_previousServer);
    else
        qunsetenv("PULSE_SERVER");
}

void PrivatePulseServer::kill() {
    // Makes kill repeatable: a test that kills the server leads to a second call here from the
    // destructor.
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.kill();
    m_daemon.waitForFinished(5000);
}

QString PrivatePulseServer::speech(const QString& text) {
    // m_filesMade numbers every generated file, so names never collide within one server's folder.
    const QString path = m_dir.filePath(QStringLiteral("speech-%1.wav").arg(++m_filesMade));
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), path, text});
    // An empty path means espeak-ng failed or took longer than 20 s.
    if (!espeak.waitForFinished(20000) || espeak.exitCode() != 0)
        return {};
    return path;
}

QString PrivatePulseServer::tone(double hertz, double seconds, double amplitude, int rate,
                                 int channels) {
    // Truncates to whole frames; for example, 1 s at 16000 Hz with 2 channels gives 16000 frames
    // and 32000 samples, each channel carrying the same value within a frame.
    const std::size_t frames = std::size_t(seconds * rate);
    std::vector<float> samples(frames * std::size_t(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int channel = 0; channel < channels; ++channel)
            samples[i * std::size_t(channels) + std::size_t(channel)] =
                float(amplitude * std::sin(2.0 * std::numbers::pi * hertz * double(i) / rate));
    const QString path = m_dir.filePath(QStringLiteral("tone-%1.wav").arg(++m_filesMade));
    return writeWav(path, samples, rate, channels) ? path : QString();
}

// Always mono at 16 kHz.
QString PrivatePulseServer::recording(const std::vector<float>& samples16k) {
    const QString path = m_dir.filePath(QStringLiteral("recording-%1.wav").arg(++m_filesMade));
    return writeWav(path, samples16k, 16000, 1) ? path : QString();
}

// Deleter for Player: kills paplay, waits up to 5 s, then frees the process object, so dropping a
// Player ends its stream.
void PrivatePulseServer::StopPlayer::operator()(QProcess* player) const {
    player->kill();
    player->waitForFinished(5000);
    delete player;
}

PrivatePulseServer::Player PrivatePulseServer::play(const QString& file, const Identity& as,
                                                    const QString& sink) {
    Player player(new QProcess);
    // A call application's audio arrives whole. At the low latency call applications ask for,
    // paplay (no real-time thread here) runs dry on a busy machine and the sink plays gaps:
    // under six busy workers an 8 s tone lost up to a second in 40 gaps at 40 ms, none at
    // 200 ms. The capture's own small fragments still keep the null sinks rendering in small
    // blocks, as a real output serving a call does.
    QStringList arguments{QStringLiteral("--latency-msec=200"),
                          QStringLiteral("--property=application.name=") + as.applicationName,
                          QStringLiteral("--property=application.process.binary=") +
                              as.processBinary};
    // With no sink given, paplay plays to the default sink, which the script sets to speakers.
    if (!sink.isEmpty())
        arguments << QStringLiteral("--device=") + sink;
    arguments << file;
    // paplay's output and errors go straight to the test's own.
    player->setProcessChannelMode(QProcess::ForwardedChannels);
    player->start(QStringLiteral("paplay"), arguments);
    // Launch is not checked and the stream may not exist yet, which is why the tests wait with
    // waitForPlaybackStreams.
    player->waitForStarted(5000);
    return player;
}

// Returns empty on a 5 s timeout or a nonzero exit, which a caller cannot tell apart from empty
// output that succeeded.
QByteArray PrivatePulseServer::pactl(const QStringList& arguments) {
    QProcess client;
    client.start(QStringLiteral("pactl"), arguments);
    if (!client.waitForFinished(5000)) {
        client.kill();
        client.waitForFinished(1000);
        return {};
    }
    return client.exitCode() == 0 ? client.readAllStandardOutput() : QByteArray();
}

// Counts one line per playback stream, and gives -1 when pactl fails.
int PrivatePulseServer::playbackStreamCount() {
    QProcess client;
    client.start(QStringLiteral("pactl"),
                 {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    if (!client.waitForFinished(5000) || client.exitCode() != 0) {
        client.kill();
        client.waitForFinished(1000);
        return -1;
    }
    return int(client.readAllStandardOutput().count('\n'));
}

// A failed count (-1) never equals count, so polling goes on until the deadline.
bool PrivatePulseServer::waitForPlaybackStreams(int count, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (playbackStreamCount() != count) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace quillet::test
