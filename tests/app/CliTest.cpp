// Runs the real executable the way people and scripts do.
#include "speech/MachineSpeed.h"
#include "speech/whisper/SyntheticModel.h"
#include "speech/whisper/WhisperRecognizer.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quillet;

namespace {

struct ProcessResult {
    int exitCode = -1;
    QString out, err;
};

// `environment`: variables set for this run, over the test's own.
ProcessResult runQuillet(const QStringList& args, const QString& home,
                         const QList<QPair<QString, QString>>& environment = {},
                         int timeoutMs = 60000) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLET_HOME"), home);
    for (const auto& [name, value] : environment)
        env.insert(name, value);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUILLET_EXECUTABLE), args);
    EXPECT_TRUE(process.waitForFinished(timeoutMs)) << args.join(' ').toStdString();
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QStringList logFiles(const QString& home) {
    return QDir(home + "/logs").entryList({"session-*.jsonl"}, QDir::Files);
}

} // namespace

TEST(CliDemo, PlaysTheDemoOnVirtualTimeAndLeavesOneLogInTheExactFormat) {
    test::TempHome home;
    const ProcessResult run = runQuillet({"demo", "--virtual-time"}, home.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("   0.50s  card       production-incident (cue"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("4 of 6 beats said; unsaid: 4 ")) << run.out.toStdString();

    const QStringList logs = logFiles(home.path());
    ASSERT_EQ(logs.size(), 1);
    const QByteArray bytes = test::readFile(home.path() + "/logs/" + logs[0]);
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 8); // seven records, each ending in a line feed
    EXPECT_TRUE(lines.last().isEmpty());
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QJsonObject o = QJsonDocument::fromJson(lines[i]).object();
        // Compact, sorted, nothing else: encoding the parsed object again gives the same bytes.
        EXPECT_EQ(QJsonDocument(o).toJson(QJsonDocument::Compact), lines[i]);
        EXPECT_TRUE(o["ts"].toString().endsWith('Z'));
    }
    // The last line, with when its words were spoken: 2.8 s, ending 0.6 s before it was heard.
    EXPECT_TRUE(lines[6].startsWith(
        R"({"answer":"production-incident","kind":"line","newlyCovered":[],"speechSeconds":2.8,"speechStart":")"))
        << lines[6].constData();
    EXPECT_TRUE(lines[6].contains(R"(Z","text":"Uh, and yeah. That's basically it.","ts":")"));
}

// Scripts and the package's checks compare this line with the project's version number.
TEST(CliVersion, PrintsTheProjectVersionOnOneLine) {
    test::TempHome home;
    const ProcessResult run = runQuillet({"--version"}, home.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, QStringLiteral("quillet " QUILLET_PROJECT_VERSION "\n"));
    EXPECT_EQ(run.err, QString());
}

TEST(CliScript, UsesTheGivenBankAndWaitsForTimersInRealTime) {
    test::TempHome home;
    test::writeFile(
        home.file("bank-x.json"),
        R"({"answers":[{"id":"x","question":"Why/how?","cues":["why"],"beats":[{"text":"b","keys":["because"]}]}]})");
    test::writeFile(home.file("talk.tsv"),
                    "0\tthem\tso why?\n0.1\tme\tbecause\n0.2\tthem\tunrelated\n");
    const ProcessResult run = runQuillet(
        {"script", home.file("talk.tsv"), "--bank", home.file("bank-x.json")}, home.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The card folds 4 s after its last beat and the no-match hint clears 8 s after the last
    // unmatched line: both happen before the program exits.
    EXPECT_TRUE(run.out.contains("collapsed  x")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("hint       cleared")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("x: 1 of 1 beats said")) << run.out.toStdString();
}

// A question in other word forms than its cue brings its card up marked "close"; a question
// nothing matches names its likely answer on the hint line, with the bank's question.
TEST(CliScript, PrintsCloseCardsAndTheGuessOnTheHintLine) {
    test::TempHome home;
    test::writeFile(
        home.file("bank-x.json"),
        R"({"answers":[{"id":"deadline","question":"A missed deadline?","cues":["missed a deadline"],"beats":[{"text":"b","keys":["early"]}]},)"
        R"({"id":"salary","question":"What are your compensation expectations?","cues":["salary expectations"],"beats":[{"text":"b","keys":["range"]}]}]})");
    test::writeFile(home.file("talk.tsv"),
                    "0\tthem\tTell me about the time you missed the deadline.\n"
                    "0.1\tthem\tWhat compensation expectations do you have for this role?\n");
    const ProcessResult run = runQuillet(
        {"script", home.file("talk.tsv"), "--bank", home.file("bank-x.json")}, home.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("card       deadline (close, 1 beats): A missed deadline?"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("hint       no card matched the interviewer; did they ask: What "
                                 "are your compensation expectations? (salary)? Ctrl+Shift+Space"))
        << run.out.toStdString();
}

TEST(CliScript, BadInputIsAnErrorWithExitTwoAndNothingIngested) {
    test::TempHome home;
    test::writeFile(home.file("bad.tsv"), "0\tthem\tfine\nlater\tme\toops\n");
    test::writeFile(home.file("good.tsv"), "0\tthem\tfine\n");
    test::writeFile(home.file("broken.json"), R"({"answers":[{"id":"a"}]})");
    const struct {
        QStringList args;
        const char* error;
    } cases[] = {
        {{"script", home.file("bad.tsv"), "--virtual-time"},
         "line 2: \"later\" is not a number of seconds"},
        {{"script", home.file("good.tsv"), "--bank", home.file("broken.json")},
         "answers[0]: \"question\" is missing"},
        {{"script", home.file("missing.tsv")}, "cannot read"},
        {{"script"}, "missing the transcript FILE"},
        {{"nonsense"}, "unknown command"},
    };
    for (const auto& c : cases) {
        const ProcessResult run = runQuillet(c.args, home.path());
        EXPECT_EQ(run.exitCode, 2) << c.error;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.error))) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
    EXPECT_TRUE(logFiles(home.path()).isEmpty());
}

TEST(CliScript, TheGivenBankIsTheRunsAndNoPlayChangesThePreferences) {
    // The remembered interview's file present (a bank of its own) or gone.
    for (const bool interviewFileExists : {true, false}) {
        test::TempHome home;
        test::writeFile(
            home.file("given.json"),
            R"({"answers":[{"id":"given","question":"Why?","cues":["why"],"beats":[]}]})");
        if (interviewFileExists)
            test::writeFile(
                home.file("banks/acme.json"),
                R"({"answers":[{"id":"acme","question":"Why?","cues":["why"],"beats":[]}]})");
        const QByteArray preferences = R"({"activeInterview": "acme", "vadThreshold": 0.02})";
        test::writeFile(home.file("preferences.json"), preferences);
        test::writeFile(home.file("talk.tsv"), "0\tthem\tso why?\n");

        const ProcessResult run = runQuillet(
            {"script", home.file("talk.tsv"), "--bank", home.file("given.json"), "--virtual-time"},
            home.path());
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("card       given")) << run.out.toStdString();
        EXPECT_FALSE(run.out.contains("acme")) << run.out.toStdString();
        EXPECT_EQ(test::readFile(home.file("preferences.json")), preferences);

        ASSERT_EQ(runQuillet({"demo", "--virtual-time"}, home.path()).exitCode, 0);
        EXPECT_EQ(test::readFile(home.file("preferences.json")), preferences);
    }

    // Nor is a damaged file set aside.
    test::TempHome home;
    test::writeFile(home.file("preferences.json"), "{ damaged");
    ASSERT_EQ(runQuillet({"demo", "--virtual-time"}, home.path()).exitCode, 0);
    EXPECT_EQ(test::readFile(home.file("preferences.json")), "{ damaged");
    EXPECT_FALSE(QFileInfo::exists(home.file("preferences.json.unreadable")));
}

TEST(CliScript, ATimePastTheYear9999IsRefused) {
    test::TempHome home;
    test::writeFile(home.file("late.tsv"), "0\tthem\thello\n2.6e11\tme\tlate\n");
    const ProcessResult run = runQuillet({"script", home.file("late.tsv")}, home.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "quillet script: " + home.file("late.tsv") +
                           ": line 2: 2.6e11 seconds from now is past the year 9999\n");
    EXPECT_TRUE(logFiles(home.path()).isEmpty());
}

TEST(CliScript, SaysSoWhenTheSessionWasNotRecorded) {
    test::TempHome home;
    test::writeFile(home.file("logs"), "a file where the logs folder should be");
    test::writeFile(home.file("talk.tsv"), "0\tthem\thello\n");
    const ProcessResult run =
        runQuillet({"script", home.file("talk.tsv"), "--virtual-time"}, home.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(
        run.out.contains(QString("log: not written (cannot create folder %1: Not a directory)\n")
                             .arg(home.file("logs"))))
        << run.out.toStdString();
}

TEST(CliScript, FifosInPlaceOfFilesAreRefusedNotAwaited) {
    test::TempHome home;
    const auto fifo = [&](const QString& name) {
        QDir().mkpath(QFileInfo(home.file(name)).absolutePath());
        EXPECT_EQ(::mkfifo(QFile::encodeName(home.file(name)).constData(), 0600), 0);
        return home.file(name);
    };
    test::writeFile(home.file("talk.tsv"), "0\tthem\thello\n");
    test::writeFile(home.file("preferences.json"), R"({"activeInterview": "acme"})");
    fifo("bank.json");
    fifo("banks/acme.json");
    const struct {
        QStringList args;
        int exitCode;
    } cases[] = {
        {{"script", fifo("fifo.tsv"), "--virtual-time"}, 2},
        {{"script", home.file("talk.tsv"), "--bank", fifo("fifo-bank.json")}, 2},
        // The remembered interview's bank and the user's bank are FIFOs: the next source.
        {{"script", home.file("talk.tsv"), "--virtual-time"}, 0},
    };
    for (const auto& c : cases) {
        const ProcessResult run = runQuillet(c.args, home.path(), {}, 20000);
        EXPECT_EQ(run.exitCode, c.exitCode)
            << c.args.join(' ').toStdString() << run.err.toStdString();
    }
}

TEST(CliDemo, AReaderThatGoesAwayNeverCostsTheLog) {
    // `| true` closes the pipe before the first line is written: every line meets a reader
    // that is gone, as with `| head -3` once head has its lines.
    test::TempHome home;
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLET_HOME"), home.path());
    shell.setProcessEnvironment(env);
    shell.start(QStringLiteral("bash"),
                {"-c", "\"$0\" demo --virtual-time | true; exit ${PIPESTATUS[0]}",
                 QStringLiteral(QUILLET_EXECUTABLE)});
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    const QStringList logs = logFiles(home.path());
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(test::readFile(home.path() + "/logs/" + logs[0]).count('\n'), 7);
}

// The catalog as the user sees it: what is on disk, what the setting loads, what auto picks.
TEST(CliModels, ListsTheCatalogWithWhatIsOnDiskAndWhatTheSettingLoads) {
    test::TempHome home;
    test::writeFile(home.file("preferences.json"), R"({"speechModel":"small.en"})");
    // On disk means a whole model that checks out: base.en's folder holds only what an
    // interrupted download left.
    const QString models = home.file("models/models/ggerganov/whisper.cpp/");
    whisper::Hyperparameters eightBit = whisper::SyntheticModel::tinyEn();
    eightBit.fileType = 7; // q8_0, as the catalog keeps tiny.en
    QDir().mkpath(models + "openai_whisper-tiny.en");
    ASSERT_TRUE(whisper::SyntheticModel::write(
        models + "openai_whisper-tiny.en/ggml-tiny.en-q8_0.bin", eightBit, {1, {}}));
    test::writeFile(models + "openai_whisper-base.en/.ggml-base.en.bin.part.AbCdEf", "partial");
    test::writeFile(models + "openai_whisper-base.en/ggml-base.en-q8_0.bin", "truncated");
    const ProcessResult run = runQuillet({"models"}, home.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    const auto row = [&lines](const QString& name) {
        const auto found = std::find_if(lines.begin(), lines.end(), [&](const QString& line) {
            return line.startsWith(name + ' ');
        });
        return found == lines.end() ? QStringList() : found->simplified().split(' ');
    };
    // The download, then what it becomes on disk: the unquantized tiny.en, its 8-bit file.
    EXPECT_EQ(row("tiny.en").mid(1, 5), (QStringList{"75", "MiB", "42", "MiB", "yes"}));
    EXPECT_EQ(row("base.en").mid(5), (QStringList{"no", "not", "measured", "auto's", "pick"}));
    EXPECT_EQ(row("small.en").mid(5), (QStringList{"no", "not", "measured", "chosen"}));
    EXPECT_EQ(row("large-v3-turbo").mid(1, 5), (QStringList{"834", "MiB", "834", "MiB", "no"}));
    // Installed with the system: nothing to download.
    EXPECT_EQ(row("pocketsphinx-en-us").mid(1, 4), (QStringList{"-", "36", "MiB", "yes"}));
    EXPECT_TRUE(run.out.contains("DOWNLOAD is what is fetched, SIZE what the model takes on disk"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("speechModel: small.en (loads small.en;"))
        << run.out.toStdString();

    EXPECT_EQ(runQuillet({"models", "--bogus"}, home.path()).exitCode, 2);
}

// A measured machine: the speed column shows each measured model's worst case and "auto"
// follows the measurement; a broken measurement file is as good as none.
TEST(CliModels, AMeasuredMachineShowsItsFiguresAndAutoFollowsThem) {
    test::TempHome home;
    const MachineSpeed::Record measured{MachineSpeed::processorName(),
                                        1,
                                        whisper::engineVersion(),
                                        QDateTime::currentDateTimeUtc(),
                                        {{"openai_whisper-tiny.en", 0.12, false},
                                         {"openai_whisper-base.en", 0.31, false},
                                         {"openai_whisper-small.en", 0.74, false}}};
    ASSERT_FALSE(MachineSpeed::Store(home.file("calibration.json")).save(measured));
    ProcessResult run = runQuillet({"models"}, home.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const auto row = [&run](const QString& name) {
        for (const QString& line : run.out.split('\n', Qt::SkipEmptyParts))
            if (line.startsWith(name + ' '))
                return line.simplified().split(' ');
        return QStringList();
    };
    EXPECT_EQ(row("tiny.en").mid(6, 3), (QStringList{"p95", "0.12", "s"}));
    EXPECT_EQ(row("base.en").mid(6),
              (QStringList{"p95", "0.31", "s", "chosen;", "auto's", "pick"}));
    EXPECT_EQ(row("small.en").mid(6, 3), (QStringList{"p95", "0.74", "s"})) << "1.09 s to the card";
    EXPECT_EQ(row("large-v3-turbo").mid(6, 2), (QStringList{"not", "measured"}));
    EXPECT_EQ(row("pocketsphinx-en-us").value(5), "-");
    EXPECT_TRUE(run.out.contains("auto picks base.en: measured on this machine"))
        << run.out.toStdString();

    test::writeFile(home.file("calibration.json"), "{\"format\": 1, \"machines\": [{\"proc");
    run = runQuillet({"models"}, home.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(row("tiny.en").mid(6, 2), (QStringList{"not", "measured"}));
    EXPECT_TRUE(run.out.contains("auto picks base.en: a fixed choice")) << run.out.toStdString();
}

// --model loads another model for one session and leaves the setting alone: the next session
// loads the stored choice again. No sound server and no model server are reachable, so each
// run ends as soon as it has loaded, or failed to fetch, its model.
TEST(CliListen, TheModelOptionOverridesTheSettingForOneRunOnly) {
    test::TempHome home;
    const QByteArray stored = R"({"speechModel":"small.en"})";
    test::writeFile(home.file("preferences.json"), stored);
    const QList<QPair<QString, QString>> offline{{"PULSE_SERVER", home.file("no-sound-server")},
                                                 {"QUILLET_MODEL_URL", "http://127.0.0.1:9"},
                                                 {"QUILLET_MODEL", ""}};

    const ProcessResult once = runQuillet(
        {"listen", "--model", "pocketsphinx-en-us", "--seconds", "1"}, home.path(), offline);
    EXPECT_TRUE(once.out.startsWith("model: pocketsphinx-en-us\n")) << once.out.toStdString();
    EXPECT_FALSE(once.err.contains("downloading the model")) << "nothing is downloaded";
    EXPECT_EQ(test::readFile(home.file("preferences.json")), stored);

    const ProcessResult next = runQuillet({"listen", "--seconds", "1"}, home.path(), offline);
    EXPECT_TRUE(next.out.startsWith("model: openai_whisper-small.en\n")) << next.out.toStdString();
    EXPECT_TRUE(next.out.contains("status: failed")) << next.out.toStdString();
    // Offline, the failure points to the engine that needs no download.
    EXPECT_TRUE(next.out.contains("choose pocketsphinx-en-us")) << next.out.toStdString();
}
