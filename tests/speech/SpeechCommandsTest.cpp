/*
 * Tests the command-line `segment` and `transcribe` commands end to end. Each test writes a WAV
 * file, either as real audio through libsndfile or as a hand-built header over silence, then runs
 * a command. It checks the exit code and what the command prints on stdout or stderr. Where no
 * model is needed, standard output is captured and compared exactly.
 */
#include "RandomWhisperModel.h"

#include "app/cli/Commands.h"
#include "support/TempHome.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

#include <sys/stat.h>

using namespace quillet;
using namespace quillet::test;

namespace {

// 1 s of silence, 1 s of tone, 1 s of silence, 1 s of tone, 0.5 s of silence, written at
// `rate` with `channels` channels.
QString writeBursts(const QString& path, int rate, int channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::vector<float> frames;
    // Appends `length * rate` frames, each repeated once per channel as interleaved samples; the
    // tone is a 300 Hz sine at amplitude 0.3. For example, 1 s at 16000 Hz adds 16000 frames.
    const auto seconds = [&](double length, bool tone) {
        const auto n = std::size_t(length * rate);
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                frames.push_back(tone ? 0.3f * float(std::sin(double(i) * 2 * M_PI * 300 / rate))
                                      : 0.0f);
    };
    // The comma operator runs these left to right, so the bursts land in order: 4.5 s in all, or
    // 72000 frames at 16000 Hz.
    seconds(1, false), seconds(1, true), seconds(1, false), seconds(1, true), seconds(0.5, false);
    SNDFILE* file = sf_open(path.toUtf8().constData(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    // libsndfile counts frames, not samples, so the vector size is divided by the channel count:
    // 396900 floats at 44100 Hz stereo make 198450 frames.
    sf_writef_float(file, frames.data(), sf_count_t(frames.size() / std::size_t(channels)));
    sf_close(file);
    return path;
}

// A 16-bit PCM WAV file whose header declares `rate`, `channels` and `dataBytes`, followed by
// `actualBytes` of silence, whatever the header says.
QString writeWavHeader(const QString& path, quint32 rate, quint16 channels, quint32 dataBytes,
                       int actualBytes) {
    QByteArray out;
    // WAV fields are little-endian, so the lowest byte is appended first.
    const auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [&](quint16 v) { out.append(char(v & 0xff)).append(char(v >> 8)); };
    out.append("RIFF");
    // The RIFF size counts what follows it: "WAVE" (4), the fmt chunk (8 + 16) and the data chunk
    // header (8) make 36, plus the declared data.
    u32(36 + dataBytes);
    out.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(channels);
    u32(rate);
    // Byte rate for 16-bit samples: 16000 Hz mono gives 32000.
    u32(rate * channels * 2);
    u16(quint16(channels * 2));
    u16(16);
    out.append("data");
    u32(dataBytes);
    // The real payload ignores `dataBytes`, so a header can promise more data than the file holds.
    out.append(QByteArray(actualBytes, '\0'));
    writeFile(path, out);
    return path;
}

} // namespace

TEST(SpeechCommands, SegmentPrintsWhereEachUtteranceStartsAndHowLong) {
    QTemporaryDir dir;
    const QString wav = writeBursts(dir.filePath("bursts.wav"), 16000, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(cli::segmentCommand({wav}), cli::kExitOk);
    // Tone from 16,000 and 48,000; pre-roll 4,000 before; closed by the fourth quiet block.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "12000\t26400\n44000\t26400\n");

    // Another rate and channel count is converted first; with 160-sample blocks the trailing
    // silence closes after exactly 5,600 samples.
    const QString stereo = writeBursts(dir.filePath("stereo.wav"), 44100, 2);
    testing::internal::CaptureStdout();
    // Positions are in 16 kHz samples even for this 44100 Hz stereo file: 12000 is 0.75 s in
    // either case.
    EXPECT_EQ(cli::segmentCommand({stereo, "--block", "160"}), cli::kExitOk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "12000\t25600\n44000\t25600\n");
}

TEST(SpeechCommands, UnreadableInputAndBadArgumentsExitWithTwo) {
    QTemporaryDir dir;
    writeFile(dir.filePath("text.wav"), "not audio at all");
    for (const QStringList& args :
         {QStringList{dir.filePath("text.wav")}, QStringList{dir.filePath("missing.wav")},
          QStringList{}, QStringList{dir.filePath("text.wav"), "--block", "0"}}) {
        EXPECT_EQ(cli::segmentCommand(args), cli::kExitUsage) << args.join(' ').toStdString();
        // Only the first argument reaches `transcribe`, or none for the empty list, so it sees
        // just the unreadable or missing path.
        EXPECT_EQ(cli::transcribeCommand(args.mid(0, 1)), cli::kExitUsage);
    }
}

TEST(SpeechCommands, TranscribePrintsALineOrNothingPerUtteranceAndFailsOnABadModel) {
    TempHome home;
    QTemporaryDir dir;
    const QString wav = writeBursts(dir.filePath("bursts.wav"), 16000, 1);
    const QString model = dir.filePath("model.bin");
    ASSERT_TRUE(RandomWhisperModel::write(model, RandomWhisperModel::tiny()));
    // This pins the recognizer to one thread for the run; it is unset again at the end.
    qputenv("QUILLET_WHISPER_THREADS", "1");
    testing::internal::CaptureStdout();
    EXPECT_EQ(cli::transcribeCommand({wav, "--model", model}), cli::kExitOk);
    const QStringList lines = QString::fromStdString(testing::internal::GetCapturedStdout())
                                  .split('\n', Qt::SkipEmptyParts);
    // Random weights say something or nothing; whatever is said carries its utterance's times.
    EXPECT_LE(lines.size(), 2);
    // These are segment's sample positions in seconds: 12000/16000 = 0.75 and (12000 +
    // 26400)/16000 = 2.40; 44000/16000 = 2.75 and 70400/16000 = 4.40.
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith("0.75\t2.40\t") || line.startsWith("2.75\t4.40\t"))
            << line.toStdString();

    writeFile(dir.filePath("broken.bin"), "not a model");
    // A model that fails to load exits with the failure code, not the usage code that bad input
    // gets.
    EXPECT_EQ(cli::transcribeCommand({wav, "--model", dir.filePath("broken.bin")}),
              cli::kExitFailure);
    qunsetenv("QUILLET_WHISPER_THREADS");
}

TEST(SpeechCommands, AudioFilesWithAbsurdHeadersAreRefusedAtOnceWithTheReason) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        quint32 rate;
        quint16 channels;
        quint32 dataBytes;
        const char* error; // empty: read as the samples that are really there
    } cases[] = {
        {"one-hertz", 1, 1, 64000,
         "a sample rate of 1 Hz is not one a microphone or a recording "
         "has (4000 to 384000 Hz)"},
        {"two-hertz", 2, 1, 64000, "a sample rate of 2 Hz"},
        {"gigahertz", 1000000000, 1, 64000, "a sample rate of 1000000000 Hz"},
        {"many-channels", 16000, 200, 64000, "200 channels (at most 64 are read)"},
        {"more-declared-than-there", 16000, 1, 32000000, ""},
    };
    // Every file carries 64000 bytes of silence, which is 32000 mono 16-bit samples or 2 s at 16
    // kHz.
    for (const auto& c : cases) {
        const QString path = writeWavHeader(dir.filePath(QString::fromLatin1(c.name) + ".wav"),
                                            c.rate, c.channels, c.dataBytes, 64000);
        for (const auto command : {&cli::segmentCommand, &cli::transcribeCommand}) {
            // An empty error string marks the readable case, where `*c.error` is the terminating
            // zero.
            if (!*c.error && command == &cli::transcribeCommand)
                continue; // nothing to transcribe in silence: no model is needed
            testing::internal::CaptureStderr();
            testing::internal::CaptureStdout();
            const int exitCode = command({path});
            // Stdout is captured only to keep it out of the test log; its content is not checked.
            testing::internal::GetCapturedStdout();
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(exitCode, *c.error ? cli::kExitUsage : cli::kExitOk) << c.name << err;
            // When the error is empty, `find("")` returns 0, so this check always holds and only
            // the exit code is tested.
            EXPECT_NE(err.find(c.error), std::string::npos) << c.name << ": " << err;
        }
    }
}

TEST(SpeechCommands, AFifoNamedLikeAnAudioFileIsRefusedNotAwaited) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("call.wav");
    // Opening a FIFO for reading blocks until a writer appears, so this test would hang if the
    // command opened it. The exact message shows it is refused for not being a regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cli::segmentCommand({fifo}), cli::kExitUsage);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quillet segment: cannot read " + fifo.toStdString() + ": not a regular file\n");
}
