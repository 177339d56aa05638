// `quillet lint`, `quillet debrief` and `quillet unprepped`, run as people and scripts run them.
#include "support/TempHome.h"
#include "support/TinyDisk.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quillet;

namespace {

// What one run of the executable left behind: its exit code and both output streams, decoded as
// UTF-8 so they compare directly with QString literals.
struct ProcessResult {
    int exitCode = -1;
    QString out, err;
};

// Runs the executable with a private product folder and, first on PATH, a fake xdg-open that
// records the file it was asked to open.
class RecordsCli : public testing::Test {
protected:
    // The fake viewer writes its first argument to a temporary file beside itself and then renames
    // it to xdg-open.opened, which is openedMarker(). Because of the rename, waitForOpened never
    // reads a half-written path.
    RecordsCli() {
        test::writeFile(
            fakeBin() + "/xdg-open",
            "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.opened\"\n");
        // Owner read and execute only. The shell has to read the script to run it, and the execute
        // bit lets the PATH lookup take it in place of the system xdg-open.
        QFile::setPermissions(fakeBin() + "/xdg-open", QFile::ReadOwner | QFile::ExeOwner);
    }

    // Starts the executable with the inherited environment plus three changes: QUILLET_HOME set to
    // this test's home, the fake bin folder first on PATH, and TZ fixed. A run that outlasts
    // timeoutMs records a test failure, but the function still returns whatever was read.
    ProcessResult run(const QStringList& args, int timeoutMs = 60000) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLET_HOME", home.path());
        env.insert("PATH", fakeBin() + ":" + env.value("PATH"));
        // With local time pinned to UTC, a logged stamp such as 2026-04-01T09:05:00Z prints as
        // 09:05:00 in the local-time listing of unprepped.
        env.insert("TZ", "UTC");
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QUILLET_EXECUTABLE), args);
        // The arguments go into the failure message, so a hang names the command that hung.
        EXPECT_TRUE(process.waitForFinished(timeoutMs)) << args.join(' ').toStdString();
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QString fakeBin() const { return work.filePath("bin"); }
    QString openedMarker() const { return fakeBin() + "/xdg-open.opened"; }

    // The fake viewer runs detached from quillet, so it may finish after quillet exits.
    QString waitForOpened() {
        // The watcher wakes the loop when the rename adds the marker, so there is no polling. The
        // exists check before each wait covers a marker that was written before the watcher was
        // set up.
        QFileSystemWatcher watcher({fakeBin()});
        QSignalSpy changed(&watcher, &QFileSystemWatcher::directoryChanged);
        QDeadlineTimer deadline(10000);
        while (!QFile::exists(openedMarker()) && !deadline.hasExpired())
            changed.wait(int(deadline.remainingTime()));
        return QString::fromUtf8(test::readFile(openedMarker()));
    }

    // The product folder, passed as QUILLET_HOME. The fake bin lives in the separate work folder,
    // so it stays apart from everything under home.
    test::TempHome home;
    QTemporaryDir work;
};

// A bank with one issue of each severity. Under "why", the beat "The\tproduct" has no keys, which
// is an error, while the first beat carries the key "mission". The "pick" answer has no cues,
// which is a warning.
const char* kBank = R"({"answers":[
  {"id":"why","question":"Why us?","cues":["why us"],"beats":[{"text":"Mission and values","keys":["mission"]},{"text":"The\tproduct","keys":[]}]},
  {"id":"pick","question":"Picked by hand","cues":[],"beats":[{"text":"Fine","keys":["fine point"]}]}
]})";

// Three log events: the "why" card surfacing by cue, their question, and my line that newly covers
// beat 0. Against the two beats of "why" in kBank, this reports 1/2.
const char* kLog =
    R"({"answer":"why","kind":"card","ts":"2026-03-01T10:00:00Z","via":"cue"})"
    "\n"
    R"({"answer":"why","kind":"line","text":"So why us?","ts":"2026-03-01T10:00:01Z","who":"them"})"
    "\n"
    R"({"answer":"why","kind":"line","newlyCovered":[0],"text":"mission","ts":"2026-03-01T10:00:05Z","who":"me"})"
    "\n";

} // namespace

TEST_F(RecordsCli, LintPrintsOneTabSeparatedLinePerIssueAndFailsOnErrors) {
    test::writeFile(home.file("mine.json"), kBank);
    const ProcessResult result = run({"lint", home.file("mine.json")});
    // The exit code is 1 because at least one reported issue is an error.
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    EXPECT_EQ(result.out.toStdString(),
              "error\twhy\tBeat “The product” has no keys — it can never tick.\n" // the tab became
                                                                                  // a space
              "warning\tpick\tNo cues — this card can never surface by voice, picker only.\n");

    // This bank only lacks cues, so its issues are warnings and lint exits 0.
    test::writeFile(
        home.file("warnings.json"),
        R"({"answers":[{"id":"a","question":"Q","cues":[],"beats":[{"text":"t","keys":["long key"]}]}]})");
    EXPECT_EQ(run({"lint", home.file("warnings.json")}).exitCode, 0);
}

TEST_F(RecordsCli, LintWithoutFileChecksTheBankInUse) {
    // With no preferences file, bank.json in the home folder is the bank in use.
    test::writeFile(home.file("bank.json"), kBank);
    ProcessResult result = run({"lint"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.out.startsWith("error\twhy\tBeat “The product”"))
        << result.out.toStdString();

    // The active interview's bank comes first; the preferences file is only read.
    const QByteArray preferences = R"({"activeInterview":"acme","showDockIcon":true})";
    test::writeFile(home.file("preferences.json"), preferences);
    // The preferences name "acme", so banks/acme.json is taken instead of bank.json. Only its
    // issue is printed below.
    test::writeFile(home.file("banks/acme.json"),
                    R"({"answers":[{"id":"acme-only","question":"Q","cues":["q"],"beats":[]}]})");
    result = run({"lint"});
    EXPECT_EQ(result.out.toStdString(), "error\tacme-only\tNo beats — an empty card.\n");
    // Byte-for-byte equality shows lint neither rewrites nor reformats the preferences file.
    EXPECT_EQ(test::readFile(home.file("preferences.json")), preferences);
}

TEST_F(RecordsCli, LintWithoutFileNamesABankFileThatCannotBeUsed) {
    // name labels the trace, make puts an unusable file at the bank's path, and said is the
    // expected start of stderr.
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        const char* said;
    };
    const Case cases[] = {
        {"typo", [](const QString& path) { test::writeFile(path, "{\n\"answers\": [,]}"); },
         "quillet lint: bank.json line 2, column 13: not valid JSON"},
        {"fifo",
         [](const QString& path) {
             // A FIFO with no writer would block a plain open for reading. Failing with "cannot
             // read" shows lint does not wait on it.
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         },
         "quillet lint: cannot read "},
        {"device link", [](const QString& path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); },
         "quillet lint: cannot read "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both mkfifo and QFile::link fail when the path already exists, so the previous case's
        // file must go first.
        QFile::remove(home.file("bank.json"));
        c.make(home.file("bank.json"));
        const ProcessResult result = run({"lint"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.err.startsWith(c.said)) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(home.file("bank.json"))) << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString(); // the sample isn't linted
    }
}

// Three kinds of input: a bank missing required fields, a path that does not exist, and two paths.
// All of them exit 2, unlike the 1 for a bank that decodes but has errors.
TEST_F(RecordsCli, LintRejectsAFileThatDoesNotDecode) {
    test::writeFile(home.file("broken.json"), R"({"answers":[{"id":"a"}]})");
    for (const QStringList& args :
         {QStringList{"lint", home.file("broken.json")},
          QStringList{"lint", home.file("missing.json")}, QStringList{"lint", "a", "b"}}) {
        const ProcessResult result = run(args);
        EXPECT_EQ(result.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(result.out.isEmpty());
        EXPECT_TRUE(result.err.startsWith("quillet lint: ")) << result.err.toStdString();
    }
}

TEST_F(RecordsCli, DebriefWritesTheNewestLogsReportAndOpensIt) {
    test::writeFile(home.file("mine.json"), kBank);
    // The March log is written first, so its modification time is no later than January's. Only
    // the stamp in its name makes it the newest, and its report is the one expected below.
    test::writeFile(home.file("logs/session-20260301-100000.jsonl"), kLog);
    test::writeFile(home.file("logs/session-20260101-090000.jsonl"), kLog);
    // The report takes the log's base name with .html, inside the debriefs folder.
    const QString report = home.file("debriefs/session-20260301-100000.html");

    ProcessResult result = run({"debrief", "--no-open", "--bank", home.file("mine.json")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, report + "\n");
    // One of the two beats of "why" is covered, from newlyCovered [0] in kLog.
    EXPECT_TRUE(test::readFile(report).contains("<b>Why us?</b> — 1/2<br>"));
    EXPECT_FALSE(QFile::exists(openedMarker()));

    // Without --no-open, the report path is passed to the fake xdg-open, and waitForOpened reads
    // it back.
    result = run({"debrief", home.file("logs/session-20260101-090000.jsonl")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QString older = home.file("debriefs/session-20260101-090000.html");
    EXPECT_EQ(result.out, older + "\n");
    EXPECT_EQ(waitForOpened(), older);
    // Without --bank the bank in use supplies the texts: here the shipped one, which has no
    // answer "why", so the badge shows the id.
    EXPECT_TRUE(test::readFile(older).contains("<span class=badge>why</span>"));
}

// The demo as a new user meets it: its debrief draws the timeline, gives the answer's pace and
// counts the fillers of its last line; --json gives the same figures to a script.
TEST_F(RecordsCli, TheDemosDebriefShowsItsTimelinePaceAndFillers) {
    // The demo leaves the session log that the next debrief, given no path, picks up as the
    // newest.
    ASSERT_EQ(run({"demo", "--virtual-time"}).exitCode, 0);
    ProcessResult result = run({"debrief", "--no-open"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // stdout is the report path plus a newline, so trimming it gives the path to read.
    const QString report = QString::fromUtf8(test::readFile(result.out.trimmed()));
    EXPECT_TRUE(report.contains("<h2>TIMELINE</h2><svg class=timeline"));
    EXPECT_EQ(report.count("<rect class=tl-me"), 5);
    // Only the form of the pace is pinned here. The JSON below bounds the figure between 100 and
    // 250.
    EXPECT_TRUE(report.contains(QRegularExpression("Pace <b>\\d+ wpm</b>")))
        << report.toStdString();
    EXPECT_TRUE(report.contains("“uh” ×1")) << report.toStdString();
    EXPECT_TRUE(report.contains("“basically” ×1"));

    result = run({"debrief", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // This run has no --no-open, yet nothing was opened, so --json prints to stdout without
    // launching the viewer.
    EXPECT_FALSE(QFile::exists(openedMarker()));
    const QJsonObject json = QJsonDocument::fromJson(result.out.toUtf8()).object();
    const QJsonArray answers = json["answers"].toArray();
    ASSERT_EQ(answers.size(), 1) << result.out.toStdString();
    const QJsonObject answer = answers[0].toObject();
    EXPECT_EQ(answer["answer"].toString(), "production-incident");
    EXPECT_GT(answer["wordsPerMinute"].toDouble(), 100);
    EXPECT_LT(answer["wordsPerMinute"].toDouble(), 250);
    QStringList fillers;
    for (const QJsonValue& filler : answer["fillers"].toArray())
        fillers << filler.toObject()["filler"].toString();
    EXPECT_EQ(fillers, (QStringList{"uh", "basically"}));
    EXPECT_GT(json["session"].toObject()["talkRatio"].toDouble(), 1.0);
}

TEST_F(RecordsCli, DebriefWithNothingToReportFails) {
    ProcessResult result = run({"debrief", "--no-open"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.startsWith("quillet debrief: no session log"))
        << result.err.toStdString();

    // Neither line yields anything reportable: one is not JSON, and the card event names no
    // answer.
    test::writeFile(home.file("logs/session-1.jsonl"), "damaged\n{\"kind\":\"card\"}\n");
    result = run({"debrief", "--no-open"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("nothing to report")) << result.err.toStdString();
    // The failed run did not even create the debriefs folder.
    EXPECT_FALSE(QDir(home.file("debriefs")).exists());

    test::writeFile(home.file("broken.json"), "{");
    // A missing log, a bank that is not JSON, and --bank without its value all exit 2.
    EXPECT_EQ(run({"debrief", "--no-open", home.file("missing.jsonl")}).exitCode, 2);
    EXPECT_EQ(run({"debrief", "--bank", home.file("broken.json")}).exitCode, 2);
    EXPECT_EQ(run({"debrief", "--bank"}).exitCode, 2);
    // The last two runs lack --no-open, so this check shows that failing runs never reach the
    // viewer.
    EXPECT_FALSE(QFile::exists(openedMarker()));
}

TEST_F(RecordsCli, UnpreppedListsNewestFirstInLocalTimeAndClears) {
    test::writeFile(
        home.file("unprepped.jsonl"),
        "{\"text\":\"How do you\\/would you scale it?\",\"ts\":\"2026-04-01T09:00:01Z\"}\n"
        "{\"text\":\"Two\\nlines\",\"ts\":\"2026-04-01T09:05:00Z\"}\n");
    ProcessResult result = run({"unprepped"});
    EXPECT_EQ(result.exitCode, 0);
    // Newest first, which is the reverse of the file's order. The JSON \/ decodes to a slash, and
    // the embedded newline prints as a space, so each entry stays on one tab-separated line.
    EXPECT_EQ(result.out.toStdString(), "2026-04-01 09:05:00\tTwo lines\n"
                                        "2026-04-01 09:00:01\tHow do you/would you scale it?\n");

    EXPECT_EQ(run({"unprepped", "--clear"}).exitCode, 0);
    EXPECT_FALSE(QFile::exists(home.file("unprepped.jsonl")));
    // Once the file is gone, the listing is empty and still exits 0.
    result = run({"unprepped"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out.isEmpty());
    // An unknown option exits 2.
    EXPECT_EQ(run({"unprepped", "--all"}).exitCode, 2);
}

TEST_F(RecordsCli, FifosInPlaceOfBanksAndLogsAreSkippedNotAwaited) {
    // Makes the parent folders first, since mkfifo does not create them, then returns the FIFO's
    // path.
    const auto fifo = [&](const QString& name) {
        QDir().mkpath(QFileInfo(home.file(name)).absolutePath());
        EXPECT_EQ(::mkfifo(QFile::encodeName(home.file(name)).constData(), 0600), 0);
        return home.file(name);
    };
    // The preferences name "acme", so both banks lint could use, banks/acme.json and bank.json,
    // are FIFOs.
    test::writeFile(home.file("preferences.json"), R"({"activeInterview": "acme"})");
    fifo("bank.json");
    fifo("banks/acme.json");
    test::writeFile(home.file("logs/session-20260301-100000.jsonl"), kLog);
    fifo("logs/session-20990101-000000.jsonl"); // the newest log's name
    fifo("unprepped.jsonl");
    const struct {
        QStringList args;
        int exitCode;
        const char* err;
    } cases[] = {
        {{"lint", fifo("fifo.json")}, 2, "not a regular file"},
        {{"lint"}, 1, "not a regular file"}, // passed over, never awaited, and named
        {{"debrief", "--no-open"}, 0, ""},   // the newest log that is a file
        {{"debrief", "--no-open", home.file("logs/session-20990101-000000.jsonl")},
         2,
         "cannot read the file"},
        {{"unprepped"}, 0, ""},
    };
    for (const auto& c : cases) {
        // A third of the default timeout, so a run that blocks on a FIFO fails the test sooner.
        const ProcessResult result = run(c.args, 20000);
        EXPECT_EQ(result.exitCode, c.exitCode)
            << c.args.join(' ').toStdString() << ": " << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(c.err)) << result.err.toStdString();
    }
}

TEST_F(RecordsCli, ADebriefThatDoesNotFitFailsAndKeepsTheEarlierReport) {
    QString disk;
    // Where no small disk can be set up, the test ends without checking anything.
    if (!test::onTinyDisk(16, disk))
        return;
    // Only the debriefs folder is on the small disk. The log stays on the normal one and can still
    // be rewritten after the disk is full.
    ASSERT_TRUE(QFile::link(disk, home.file("debriefs")));
    const QString log = home.file("logs/session-20260301-100000.jsonl");
    test::writeFile(log, kLog);
    const QString report = home.file("debriefs/session-20260301-100000.html");
    ASSERT_EQ(run({"debrief", "--no-open", log}).exitCode, 0);
    const QByteArray good = test::readFile(report);
    ASSERT_FALSE(good.isEmpty());

    test::fillDisk(disk);
    // A longer log, so the new report would differ from the saved one.
    test::writeFile(
        log,
        QByteArray(kLog) +
            R"({"kind":"line","text":"a longer session now","ts":"2026-03-01T10:00:09Z","who":"them"})"
            "\n");
    const ProcessResult result = run({"debrief", "--no-open", log});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.out.isEmpty()) << "no path of a report that was not written";
    // The message names the folder and ends with the system's error text.
    EXPECT_EQ(result.err, "quillet debrief: cannot write the report into " + home.file("debriefs") +
                              ": No space left on device\n");
    // The failed write left the earlier report byte-for-byte unchanged.
    EXPECT_EQ(test::readFile(report), good);
}
