/*
 * Checks QuestionForm::asking, which takes the sentences Sentences::split makes from a line and
 * returns one flag per sentence saying whether it asks. The first test covers the forms an
 * interviewer asks in and statements that share their words. The second covers how a short
 * fragment takes the flag of the sentence before it.
 */
#include "language/QuestionForm.h"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// Whether the line asks in any of its sentences, judged as the matcher judges it.
bool lineAsks(const QString& line) {
    // One asking sentence is enough, so a remark followed by a question still counts. An empty
    // line yields no sentences and therefore false.
    for (bool asked : QuestionForm::asking(Sentences::split(line)))
        if (asked)
            return true;
    return false;
}

} // namespace

// The rows group the ways a line can ask: a question mark, an interrogative or auxiliary opening a
// clause, a request, and an unpunctuated question run on after a remark. The statements at the end
// hold an interrogative, an auxiliary or a cue's words in places that do not ask, and every one
// must give false.
TEST(QuestionForm, AsksInEachFormInterviewersUseAndNotInStatements) {
    const struct {
        const char* line;
        bool asks;
    } cases[] = {
        // a question mark, whatever the words
        {"Your salary expectations?", true},
        {"Something broke in, um, production?", true},
        // an interrogative opening a clause
        {"What is your greatest weakness", true},
        {"So how do you handle competing priorities", true},
        {"Which project are you proudest of", true},
        {"Why this company", true},
        {"When could you start", true},
        {"Where do you see yourself in five years", true},
        {"Okay, and what about remote work", true},
        {"what's your ideal team like", true},
        // an auxiliary opening a clause
        {"Do you have any leadership experience", true},
        {"Have you mentored a junior developer before", true},
        {"Could you walk me through your background", true},
        {"Are there any questions for us", true},
        {"Didn't you lead that migration", true},
        {"Is your team remote", true},
        // requests
        {"Tell me about a production outage", true},
        {"Describe a conflict with a coworker", true},
        {"Walk me through designing a URL shortener", true},
        {"Talk me through your on call rotation", true},
        {"Give me an example of critical feedback", true},
        {"Explain how you prioritize your work", true},
        {"Share a time you missed a deadline", true},
        {"Let's talk about code review", true},
        {"Let's design a URL shortener together", true},
        {"I'd like to hear about your leadership experience", true},
        {"I'd love to hear how you learn a new technology", true},
        {"I'm curious about your on call experience", true},
        {"Great, thanks. Please describe your ideal team", true},
        // lines the recognizer left unpunctuated, the question run on after a remark
        {"that makes sense what are your salary expectations", true},
        {"thank you do you have any questions for us", true},
        {"okay cool so tell me about yourself", true},
        // statements, also with a cue's words and an interrogative or auxiliary inside
        {"We'll send the offer with your start date.", false},
        {"We plan for the long term. Goals are set each quarter.", false},
        {"Our system designer joins later.", false},
        {"What we do here is code review all day.", false},
        {"When I joined, we had no on call rotation.", false},
        {"When you start, you'll get a laptop.", false},
        {"Feel free to introduce yourself to the team later.", false},
        {"I see you mentored a junior engineer at your last job.", false},
        {"Don't worry about the notice period.", false},
        {"Let me know if you have questions. For us, the next step is the onsite.", false},
        {"They will tell me your salary expectations later.", false},
        {"the team works mostly in go and python", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lineAsks(QString::fromUtf8(c.line)), c.asks) << c.line;
}

// A fragment after a request takes that request's true. A full statement after a request stays
// false, and a fragment after a statement stays false too.
TEST(QuestionForm, AFragmentCarriesTheQuestionBeforeItUnlessItTellsSomething) {
    const auto asking = [](const char* line) {
        return QuestionForm::asking(Sentences::split(QString::fromUtf8(line)));
    };
    EXPECT_EQ(asking("Tell me about a time that you failed. A time you've failed."),
              (QList<bool>{true, true}));
    EXPECT_EQ(asking("Tell me about yourself. We'll send the offer with your start date."),
              (QList<bool>{true, false}));
    EXPECT_EQ(asking("The offer is ready. A start date in May."), (QList<bool>{false, false}));
}
