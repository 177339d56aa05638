#include "RandomWhisperModel.h"

#include "app/cli/Commands.h"
#include "support/TempHome.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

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
    const auto seconds = [&](double length, bool tone) {
        const auto n = std::size_t(length * rate);
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                frames.push_back(tone ? 0.3f * float(std::sin(double(i) * 2 * M_PI * 300 / rate))
                                      : 0.0f);
    };
    seconds(1, false), seconds(1, true), seconds(1, false), seconds(1, true), seconds(0.5, false);
    SNDFILE* file = sf_open(path.toUtf8().constData(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    sf_writef_float(file, frames.data(), sf_count_t(frames.size() / std::size_t(channels)));
    sf_close(file);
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
        EXPECT_EQ(cli::transcribeCommand(args.mid(0, 1)), cli::kExitUsage);
    }
}

TEST(SpeechCommands, TranscribePrintsALineOrNothingPerUtteranceAndFailsOnABadModel) {
    TempHome home;
    QTemporaryDir dir;
    const QString wav = writeBursts(dir.filePath("bursts.wav"), 16000, 1);
    const QString model = dir.filePath("model.bin");
    ASSERT_TRUE(RandomWhisperModel::write(model, RandomWhisperModel::tiny()));
    qputenv("QUILLET_WHISPER_THREADS", "1");
    testing::internal::CaptureStdout();
    EXPECT_EQ(cli::transcribeCommand({wav, "--model", model}), cli::kExitOk);
    const QStringList lines = QString::fromStdString(testing::internal::GetCapturedStdout())
                                  .split('\n', Qt::SkipEmptyParts);
    // Random weights say something or nothing; whatever is said carries its utterance's times.
    EXPECT_LE(lines.size(), 2);
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith("0.75\t2.40\t") || line.startsWith("2.75\t4.40\t"))
            << line.toStdString();

    writeFile(dir.filePath("broken.bin"), "not a model");
    EXPECT_EQ(cli::transcribeCommand({wav, "--model", dir.filePath("broken.bin")}),
              cli::kExitFailure);
    qunsetenv("QUILLET_WHISPER_THREADS");
}
