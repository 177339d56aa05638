// The debrief as a reader sees it: drawn by a real browser engine (headless Chromium) in the
// light and the dark scheme, and the timeline's pixels looked at. Saved as PNG pictures when
// QUILLET_SCREENSHOT_DIR names a folder (the README shows them).
#include "records/Debrief.h"

#include "LogWriter.h"
#include "support/TempHome.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

using namespace quillet;

namespace {

const QList<Answer> kAnswers = {
    {"incident",
     "Tell me about a production incident",
     {"production"},
     {{"Rolled back first", {"rolled back"}},
      {"Found the root cause", {"migration"}},
      {"Added a guard", {"guard"}}}},
    {"why-us", "Why do you want to work here?", {"why"}, {{"Their product", {"product"}}}},
    {"salary", "Salary expectations", {"salary"}, {{"A range", {"range"}}}},
};

// A short interview: a question answered in four lines, one picked by hand, one that came up
// by a close wording, and the user's own question at the end.
test::LogWriter interview() {
    test::LogWriter log;
    log.at(4)
        .card("incident", "cue")
        .spoke(0.5, 4.2)
        .them("So tell me about a production incident you handled.", "incident")
        .at(10)
        .spoke(5.6, 9.6)
        .me("Sure. Um, a deploy broke the login path one evening.", "incident", QList<int>{})
        .at(16)
        .spoke(10.2, 15.0)
        .me("I rolled back first, which, like, stopped the bleeding within minutes.", "incident",
            QList<int>{0})
        .at(22)
        .spoke(15.6, 21.6)
        .me("Then I found the root cause: a migration that assumed a column was never null.",
            "incident", QList<int>{1})
        .at(28)
        .spoke(24.0, 27.5)
        .them("Interesting. And what did you change afterwards?", "incident")
        .at(35)
        .spoke(29.0, 34.0)
        .me("We added a guard to the deploy pipeline, you know, that checks migrations.",
            "incident", QList<int>{2})
        .at(45)
        .spoke(40.0, 44.0)
        .them("Why do you want to work here rather than somewhere bigger?")
        .at(46)
        .card("why-us", "manual")
        .at(52)
        .spoke(47.0, 51.0)
        .me("Honestly your product is the tool I use every day, basically.", "why-us",
            QList<int>{0})
        .at(64)
        .spoke(60.0, 63.0)
        .them("What are you hoping for in terms of pay?")
        .card("salary", "close")
        .at(69)
        .spoke(65.0, 68.5)
        .me("I am looking at a range that matches the market.", "salary", QList<int>{0})
        .at(79)
        .spoke(75.0, 78.0)
        .them("Great. Do you have any questions for us?")
        .at(85)
        .spoke(79.5, 84.0)
        .me("Yes, um, how does the team run its on-call rotation?");
    return log;
}

struct Rendered {
    QImage image;
    QString error;
};

// Runs chromium headless on the report file and loads the screenshot it saves. On success it
// returns an RGB32 image and an empty error. If chromium is missing, times out or writes no PNG,
// it returns a null image and a message, so the caller has one check to make.
Rendered render(const QString& html, bool dark, const QString& scratch) {
    // findExecutable searches PATH and returns an empty string when nothing is found, so a machine
    // without chromium fails this test with a hint rather than a crash.
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        return {{}, QStringLiteral("Debian's chromium is not installed (scripts/bootstrap)")};
    // The test renders twice into one scratch folder, so each scheme gets its own profile and
    // picture and the dark run cannot read back the light run's PNG.
    const QString profile = scratch + (dark ? "/profile-dark" : "/profile-light");
    const QString png = scratch + (dark ? "/dark.png" : "/light.png");
    // The fixed 820×1000 window keeps the pixel thresholds below comparable between runs. The sRGB
    // colour profile keeps drawn colours exact, which the exact-match pixel counting relies on.
    QStringList args = {"--no-sandbox",
                        "--headless",
                        "--disable-gpu",
                        "--disable-background-networking",
                        "--disable-component-update",
                        "--disable-sync",
                        "--no-first-run",
                        "--user-data-dir=" + profile,
                        "--force-color-profile=srgb",
                        "--hide-scrollbars",
                        "--window-size=820,1000",
                        "--screenshot=" + png};
    // Each branch sets a different preferredColorScheme value; dark adds force-dark-mode as well.
    if (dark)
        args << "--force-dark-mode"
             << "--blink-settings=preferredColorScheme=0";
    else
        args << "--blink-settings=preferredColorScheme=1";
    args << QUrl::fromLocalFile(html).toString();
    QProcess process;
    // Chromium's stderr is merged into stdout so that readAll below can put everything it printed
    // into the error text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(chromium, args);
    // waitForFinished takes milliseconds, so the limit is two minutes. On a timeout the process is
    // killed and then waited for once more so that it is reaped before returning.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {{}, QStringLiteral("chromium did not finish")};
    }
    QImage image(png);
    if (image.isNull())
        return {{}, QStringLiteral("no screenshot: ") + QString::fromLocal8Bit(process.readAll())};
    // Converting to RGB32 lets spreadOf read every scan line as an array of QRgb values.
    return {image.convertToFormat(QImage::Format_RGB32), {}};
}

// Where the pixels of exactly one colour lie.
struct Spread {
    // top and left start at INT_MAX and right at -1, so the first matching pixel sets all three. A
    // count of 0 means the other fields are still unset.
    int count = 0;
    int top = INT_MAX;
    int left = INT_MAX;
    int right = -1;
};

// Scans rows from fromRow up to, but not including, the smaller of toRow and the image height, and
// compares only the low 24 bits. For example, a pixel 0xff3a6fc4 matches qRgb(0x3a, 0x6f, 0xc4)
// whatever its alpha. Only the topmost row is kept; there is no bottom.
Spread spreadOf(const QImage& image, QRgb colour, int fromRow = 0, int toRow = INT_MAX) {
    Spread s;
    for (int y = fromRow; y < std::min(image.height(), toRow); ++y) {
        // This cast is valid only for 32-bit formats, which render guarantees through its
        // convertToFormat.
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((row[x] & 0xffffff) != (colour & 0xffffff))
                continue;
            ++s.count;
            s.top = std::min(s.top, y);
            s.left = std::min(s.left, x);
            s.right = std::max(s.right, x);
        }
    }
    return s;
}

} // namespace

// Writes a debrief from the scripted interview, then draws it once per colour scheme and checks
// that the background, the two lanes and the absence of the other scheme's colours all appear in
// the pixels.
TEST(DebriefRender, TheTimelineIsDrawnInLightAndDark) {
    test::TempHome home;
    // writeReport names the report after the log's base name, so this stamped name fixes the
    // report's name too.
    const QString log = home.file("logs/session-20260301-100000.jsonl");
    test::writeFile(log, interview().bytes);
    const std::optional<QString> report =
        Debrief::writeReport(log, kAnswers, {home.file("logs"), home.file("debriefs"), {}});
    ASSERT_TRUE(report);
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());

    // Each scheme's otherThem is the other scheme's interviewer colour, so a page that ignored the
    // chosen scheme would still show it.
    const struct {
        bool dark;
        QRgb background, them, me, otherThem;
        const char* picture;
    } schemes[] = {
        {false, qRgb(0xff, 0xff, 0xff), qRgb(0x3a, 0x6f, 0xc4), qRgb(0x2b, 0x93, 0x48),
         qRgb(0x6e, 0xa8, 0xff), "debrief-light.png"},
        {true, qRgb(0x11, 0x11, 0x11), qRgb(0x6e, 0xa8, 0xff), qRgb(0x5e, 0xc2, 0x69),
         qRgb(0x3a, 0x6f, 0xc4), "debrief-dark.png"},
    };
    for (const auto& scheme : schemes) {
        SCOPED_TRACE(scheme.dark ? "dark" : "light");
        const Rendered shot = render(*report, scheme.dark, scratch.path());
        // ASSERT leaves the whole test, so a failed light render means the dark one is never
        // tried.
        ASSERT_TRUE(shot.error.isEmpty()) << shot.error.toStdString();
        const QImage& image = shot.image;
        // The corner pixel at (4, 4) lies on the page background, away from any content.
        EXPECT_EQ(image.pixel(4, 4) & 0xffffff, scheme.background & 0xffffff);

        // The interviewer's lane: bars of its colour spread over most of the width, the
        // legend's swatch further down.
        const Spread them = spreadOf(image, scheme.them);
        ASSERT_GT(them.count, 0) << "no bar of the interviewer's colour";
        // them.top is the first row anywhere holding the interviewer colour. The 24-row band from
        // there is taken as the lane, which keeps the legend's swatch lower down out of the
        // counts.
        const Spread themLane = spreadOf(image, scheme.them, them.top, them.top + 24);
        // More than 300 pixels spanning over 400 of the 820 columns means many bars spread across
        // the timeline, not a single swatch.
        EXPECT_GT(themLane.count, 300);
        EXPECT_GT(themLane.right - themLane.left, 400);
        // The user's lane lies below it, as wide.
        const Spread meLane = spreadOf(image, scheme.me, them.top + 24, them.top + 80);
        EXPECT_GT(meLane.count, 300);
        EXPECT_GT(meLane.right - meLane.left, 400);
        // And the other scheme's colours are nowhere.
        EXPECT_EQ(spreadOf(image, scheme.otherThem).count, 0);

        // Saving happens only when the variable names a folder; QDir::filePath joins the folder
        // and the picture name.
        if (const QString dir = qEnvironmentVariable("QUILLET_SCREENSHOT_DIR"); !dir.isEmpty()) {
            EXPECT_TRUE(image.save(QDir(dir).filePath(scheme.picture)));
        }
    }
}
