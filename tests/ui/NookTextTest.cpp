/*
 * Checks the overlay panel's text, colour and geometry helpers against exact expected values, each
 * test with a table of cases or direct assertions. The text helpers map a status, a backlog count,
 * capture flags and counts to strings and palette colours. The placement helpers turn screen
 * rectangles and remembered screen ids into an 840 by 900 panel frame, a chosen screen index and a
 * stable id. A few local colour functions apply the WCAG contrast rule to the palette's text roles
 * as they appear over several desktops.
 */
#include "ui/nook/NookText.h"
#include "core/Counted.h"
#include "ui/nook/PanelPlacement.h"

#include <QColor>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quillet;
using namespace quillet::nook;

// Percentages are cut, not rounded: 0.999 shows 99%, and NaN shows 0%. A backlog of 2 adds
// nothing, while 3 adds "falling behind (3)" and turns the text orange.
TEST(NookText, StatusTextsAndColours) {
    const QString orange = Palette::orange, secondary = Palette::secondary;
    struct Case {
        Status status;
        QString app;
        int backlog;
        QString text;
        QString color;
    } cases[] = {
        {Status::idle(), "", 0, "idle", secondary},
        {Status::preparingModel(), "", 0, "preparing model", secondary},
        {Status::preparingModel("Measuring this machine's speed…"), "", 0,
         "Measuring this machine's speed…", secondary},
        {Status::downloadingModel(0.999), "", 0, "downloading model 99%", secondary},
        {Status::downloadingModel(0.5), "", 0, "downloading model 50%", secondary},
        {Status::downloadingModel(std::nan("")), "", 0, "downloading model 0%", secondary},
        {Status::failed("Microphone access denied"), "", 0, "Microphone access denied", secondary},
        {Status::listening(), "", 2, "listening · mic only", secondary},
        {Status::listening(), "Zoom", 0, "listening · Zoom", secondary},
        {Status::listening(), "", 3, "listening · mic only · falling behind (3)", orange},
        {Status::idle(), "", 5, "idle",
         orange}, // the colour follows the backlog whatever the status
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusText(c.status, c.app, c.backlog), c.text);
        // The colour takes only the backlog, so one case can check it for any status; the streamed
        // text names the failing case.
        EXPECT_EQ(statusTextColor(c.backlog), c.color) << c.text.toStdString();
    }
    EXPECT_EQ(statusDotColor(Status::failed("x")), QString(Palette::red));
    EXPECT_EQ(statusDotColor(Status::downloadingModel(0.1)), QString(Palette::orange));
    // Listening has no dot colour at all, which is an empty QString rather than a palette entry.
    EXPECT_EQ(statusDotColor(Status::listening()), QString());
    // Idle: the secondary colour dimmed to 60 %.
    const QColor idle(statusDotColor(Status::idle())), secondaryColor(Palette::secondary);
    // RGB and alpha are checked apart; the 0.005 tolerance absorbs alpha being stored in 8-bit
    // steps.
    EXPECT_EQ(idle.rgb(), secondaryColor.rgb());
    EXPECT_NEAR(idle.alphaF(), 0.6 * secondaryColor.alphaF(), 0.005);
}

// The order is capture, then no match, then collapsed with its uncovered count, then empty text;
// each row turns off the flag the row before it used.
TEST(NookText, FlashTakesTheFirstThatApplies) {
    struct Case {
        bool capture, noMatch, collapsed;
        int uncovered;
        QString text;
    } cases[] = {
        {true, true, true, 2, "captured ✓"}, {false, true, true, 2, "no match — Ctrl+Shift+Space"},
        {false, false, true, 2, "2 unsaid"}, {false, false, true, 0, "✓ covered"},
        {false, false, false, 2, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(flash(c.capture, c.noMatch, c.collapsed, c.uncovered).text, c.text);
    // Uncovered points give orange and none give tertiary, which decides the "2 unsaid" against "✓
    // covered" colour.
    EXPECT_EQ(flash(false, false, true, 2).color, QString(Palette::orange));
    EXPECT_EQ(flash(false, false, true, 0).color, QString(Palette::tertiary));
    // The hint names a guess, as the bank writes its question, with one question mark.
    EXPECT_EQ(flash(false, true, false, 0, "Salary expectations").text,
              "Did they ask: Salary expectations? Ctrl+Shift+Space");
    // A guess that already ends in "? " is trimmed and gets no second question mark.
    EXPECT_EQ(flash(false, true, false, 0, "Why here? ").text,
              "Did they ask: Why here? Ctrl+Shift+Space");
    // A long question is cut at a word; the key always shows.
    EXPECT_EQ(flash(false, true, false, 0,
                    "Tell me about a time you had to deliver difficult news to a stakeholder")
                  .text,
              "Did they ask: Tell me about a time you had to deliver…? Ctrl+Shift+Space");
    // Capture still wins over a guess, and without the no-match flag a guess alone gives empty
    // text.
    EXPECT_EQ(flash(true, true, false, 0, "Why here?").text, "captured ✓");
    EXPECT_EQ(flash(false, false, false, 0, "Why here?").text, "");
}

TEST(NookText, CardFooterClockAndSummary) {
    // One point is singular and zero gets its own sentence, while zero covered points give no
    // footer text at all.
    EXPECT_EQ(unsaidText(1), "1 point still unsaid");
    EXPECT_EQ(unsaidText(3), "3 points still unsaid");
    EXPECT_EQ(unsaidText(0), "All points covered — land it.");
    EXPECT_EQ(coveredText(0), "");
    EXPECT_EQ(coveredText(2), "· 2 covered");

    // The clock turns orange after 150 seconds: 2:30 stays tertiary and 2:31 is orange.
    struct Clock {
        qint64 seconds;
        QString text;
        QString color;
    } clocks[] = {{7, "0:07", Palette::tertiary},
                  {150, "2:30", Palette::tertiary},
                  {151, "2:31", Palette::orange},
                  {725, "12:05", Palette::orange}};
    for (const Clock& c : clocks) {
        EXPECT_EQ(minutesSeconds(c.seconds), c.text);
        EXPECT_EQ(clockColor(c.seconds), c.color) << c.seconds;
    }

    // Seconds are cut, not rounded: 67.8 gives 1:07 and 59.9 gives 0:59. 3600 gives 60:00 rather
    // than hours, and a negative time shows 0:00.
    EXPECT_EQ(rehearsalHeader(3, 5, 67.8), "REHEARSAL — 3/5 COVERED · 1:07");
    EXPECT_EQ(rehearsalHeader(0, 2, 59.9), "REHEARSAL — 0/2 COVERED · 0:59");
    EXPECT_EQ(rehearsalHeader(2, 2, 3600), "REHEARSAL — 2/2 COVERED · 60:00");
    EXPECT_EQ(rehearsalHeader(0, 1, -4), "REHEARSAL — 0/1 COVERED · 0:00");
}

namespace {

// WCAG's relative luminance of an sRGB colour, and the contrast ratio of two.
double luminance(const QColor& c) {
    // Converts a gamma-encoded sRGB channel in 0 to 1 to linear light, with a straight segment
    // below 0.04045.
    const auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter luminance always sits on top, so the ratio is between 1 and 21 whatever the
    // argument order.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// `top` laid over `below` by its alpha.
QColor over(const QColor& top, const QColor& below) {
    // Blends each channel by top's alpha; below's alpha is ignored and the result is opaque.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + below.redF() * (1 - a)),
                            float(top.greenF() * a + below.greenF() * (1 - a)),
                            float(top.blueF() * a + below.blueF() * (1 - a)));
}

} // namespace

// Small text in every text role reads at 4.5 : 1 or more on the panel, whatever desktop shows
// through its 4 % of transparency; the roles keep their order of emphasis.
TEST(NookText, TextRolesAreLegibleOnThePanel) {
    // White, black and a dark grey-blue cover the extremes and a typical dark desktop seen through
    // the panel.
    for (const QColor desktop : {QColor(Qt::white), QColor(Qt::black), QColor(0x3a, 0x3f, 0x4b)}) {
        const QColor panel = over(QColor::fromString(QLatin1String(Palette::panel)), desktop);
        for (const char* role :
             {Palette::primary, Palette::secondary, Palette::tertiary, Palette::quaternary}) {
            // The text is blended over the already blended panel, as it would be drawn on screen,
            // before measuring contrast.
            const QColor text = over(QColor::fromString(QLatin1String(role)), panel);
            EXPECT_GE(contrast(text, panel), 4.5)
                << role << " over " << desktop.name().toStdString();
        }
    }
    // Alpha sets emphasis, so secondary must be more opaque than tertiary and tertiary more than
    // quaternary; primary is not compared here.
    const auto alpha = [](const char* role) {
        return QColor::fromString(QLatin1String(role)).alpha();
    };
    EXPECT_GT(alpha(Palette::secondary), alpha(Palette::tertiary));
    EXPECT_GT(alpha(Palette::tertiary), alpha(Palette::quaternary));
}

// A failure in a few words, whatever the message says; the card bar's line by priority.
TEST(NookText, FailureTitlesAndTheCardBarsLine) {
    const struct {
        const char* message;
        const char* title;
    } titles[] = {
        {"the model download failed: Host api.example.org not found", "Model download failed"},
        {"the model download stalled: under 1024 bytes a second for 30 s", "Model download failed"},
        {"Microphone access denied — allow it in your desktop's privacy settings",
         "Microphone problem"},
        {"not a usable whisper.cpp model: the file does not start like one", "Speech model failed"},
        {"Couldn't reach the sound server (PulseAudio: Connection refused)",
         "Sound server problem"},
        {"Interviewer audio stopped, and nothing is left. Listen again to reconnect.",
         "Interviewer audio stopped, and…"},
        {"", "Failed"},
    };
    for (const auto& c : titles) {
        EXPECT_EQ(failureTitle(c.message), c.title) << c.message;
        EXPECT_LE(failureTitle(c.message).size(), 33) << c.message;
    }
    // A message made of an error's own words is shown as a sentence.
    EXPECT_EQ(sentenceStart("whisper.cpp could not load tiny.bin"),
              "Whisper.cpp could not load tiny.bin");
    // Capitalisation covers non-ASCII letters, and an empty string stays empty.
    EXPECT_EQ(sentenceStart("ünreadable"), "Ünreadable");
    EXPECT_EQ(sentenceStart(""), "");

    const QString green = Palette::green, red = Palette::red, orange = Palette::orange,
                  tertiary = Palette::tertiary, secondary = Palette::secondary;
    // A captured question outranks even a failure. A failure shows its short title in red, and a
    // download is orange here, unlike the secondary colour statusText pairs with a zero backlog.
    // Idle reads "not listening" rather than "idle".
    const struct {
        Status status;
        int backlog;
        bool captured;
        CardStatus line;
    } lines[] = {
        {Status::listening(), 0, true, {"Question captured", green}},
        {Status::failed("the model download failed: x"), 0, true, {"Question captured", green}},
        {Status::failed("the model download failed: x"), 0, false, {"Model download failed", red}},
        {Status::listening(), 0, false, {"listening · Zoom", secondary}},
        {Status::listening(), 4, false, {"listening · Zoom · falling behind (4)", orange}},
        {Status::downloadingModel(0.42), 0, false, {"downloading model 42%", orange}},
        {Status::idle(), 0, false, {"not listening", tertiary}},
    };
    for (const auto& c : lines)
        EXPECT_EQ(cardStatus(c.status, "Zoom", c.backlog, c.captured), c.line)
            << c.line.text.toStdString();
}

// Typed words narrow the picker by id, question and cues, in any order and case.
TEST(NookText, PickerFilter) {
    // The answer has an id, a question, two cues and one point whose cue is "rolled back".
    const Answer answer{"incident-2023",
                        "Tell me about a time something broke in production.",
                        {"outage", "on call"},
                        {{"Rolled back first", {"rolled back"}}}};
    // Each typed word must be found somewhere: "broke deploy" fails on "deploy". "rolled" fails
    // because only the point's words hold it. A blank or all-space filter keeps everything.
    const struct {
        const char* filter;
        bool kept;
    } cases[] = {{"", true},           {"   ", true},           {"broke", true},
                 {"PRODUCTION", true}, {"prod broke", true},    {"outage", true},
                 {"on call", true},    {"incident", true},      {"2023", true},
                 {"rolled", false},    {"broke deploy", false}, {"xyz", false}};
    for (const auto& c : cases)
        EXPECT_EQ(pickerMatches(answer, c.filter), c.kept) << c.filter;
}

TEST(NookText, CountsAgreeWithTheirNouns) {
    // Zero takes the plural, and an irregular plural is passed in as a third argument.
    EXPECT_EQ(counted(1, "answer"), "1 answer");
    EXPECT_EQ(counted(0, "answer"), "0 answers");
    EXPECT_EQ(counted(3, "point"), "3 points");
    EXPECT_EQ(counted(2, "entry", "entries"), "2 entries");
}

TEST(NookText, WaveformBarHeights) {
    // Silence and negative levels give the 3-pixel floor and loud levels cap at 14. A level of
    // 0.025 lands halfway, at 3 + 11 × 0.5 = 8.5.
    EXPECT_DOUBLE_EQ(waveformBarHeight(0), 3);
    EXPECT_DOUBLE_EQ(waveformBarHeight(-1), 3);
    EXPECT_DOUBLE_EQ(waveformBarHeight(0.1f), 14);
    EXPECT_DOUBLE_EQ(waveformBarHeight(0.9f), 14);
    EXPECT_NEAR(waveformBarHeight(0.025f), 3 + 11 * 0.5, 1e-6);
}

// The 840-wide frame is centred in the screen: (1920 − 840) / 2 = 540. Its top is the work area's
// top, 32 under a top bar.
TEST(PanelPlacement, HangsFromTheTopOfTheAvailableAreaCentred) {
    // Below a 32-pixel top panel; a panel at the bottom changes nothing.
    EXPECT_EQ(panelFrame({"A", QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048)}),
              QRect(540, 32, 840, 900));
    EXPECT_EQ(panelFrame({"A", QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)}),
              QRect(540, 0, 840, 900));
    // A second screen below the first, its work area unknown (empty): its own top edge.
    EXPECT_EQ(panelFrame({"B", QRect(0, 1080, 1920, 1080), QRect()}), QRect(540, 1080, 840, 900));
    // Odd widths put the centre line on a half: rounded away from zero on both sides.
    EXPECT_EQ(panelFrame({"", QRect(0, 0, 1001, 800), QRect(0, 0, 1001, 800)}).x(), 81); // 80.5
    // −1001 + (1001 − 840) / 2 = −920.5, which rounds to −921.
    EXPECT_EQ(panelFrame({"", QRect(-1001, 0, 1001, 800), QRect(-1001, 0, 1001, 800)}).x(),
              -921); // -920.5
}

TEST(PanelPlacement, ChoosesTheRememberedScreenOrTheFirst) {
    // The middle screen has an empty id, so an unset id picks index 1.
    const QList<ScreenInfo> screens{{"A", {}, {}}, {"", {}, {}}, {"B", {}, {}}};
    // An unknown id falls back to index 0, and an empty list gives −1.
    EXPECT_EQ(chooseScreen(screens, "B"), 2);
    EXPECT_EQ(chooseScreen(screens, "gone"), 0);
    EXPECT_EQ(chooseScreen(screens, ""), 1); // unset matches a screen without an id
    EXPECT_EQ(chooseScreen({}, "A"), -1);
}

TEST(PanelPlacement, InteractiveRectIsTheTopCentredContent) {
    EXPECT_TRUE(interactiveRect(QSizeF(0, 0)).isEmpty());
    // Content is centred in the 840-wide frame: (840 − 340) / 2 = 250 at the top. Oversized
    // content is clamped to the full 840 by 900 frame.
    EXPECT_EQ(interactiveRect(QSizeF(340, 40)), QRect(250, 0, 340, 40));
    EXPECT_EQ(interactiveRect(QSizeF(5000, 5000)), QRect(0, 0, 840, 900));
}

TEST(PanelPlacement, DisplayIdsAreStablePerScreen) {
    // The same connector, maker, model and serial give the same id, and a one-letter change of
    // serial gives another. The id is upper-case hex in 8-4-4-4-12 groups.
    const QString a = displayUUID("HDMI-1", "Dell", "U2720Q", "ABC");
    EXPECT_EQ(a, displayUUID("HDMI-1", "Dell", "U2720Q", "ABC"));
    EXPECT_NE(a, displayUUID("HDMI-1", "Dell", "U2720Q", "ABD"));
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(a)
                    .hasMatch());
    EXPECT_EQ(displayUUID("", "", "", ""), "");
}
