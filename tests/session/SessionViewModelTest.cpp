// The controller as the interface sees it: every part's state under one name, and the values
// derived across parts current whenever one of them is announced.
#include "session/SessionHarness.h"

#include <gtest/gtest.h>

using namespace quillet;
using quillet::test::answer;
using quillet::test::incidentBank;
using quillet::test::SessionHarness;

TEST(BeatCoverage, ViewsHearingOfANewCardReadItsCountsAlready) {
    SessionHarness h(incidentBank());
    h.controller.ingest(Speaker::them, "What broke in production?");
    h.controller.ingest(Speaker::me, "a deploy went out");
    ASSERT_EQ(h.controller.uncoveredCount(), 2);

    struct Seen {
        int uncovered;
        qsizetype covered;
        NookState state;
    };
    QList<Seen> seen;
    QObject::connect(&h.controller, &SessionViewModel::activeAnswerChanged, [&] {
        seen.append({h.controller.uncoveredCount(), h.controller.covered().size(),
                     h.controller.nookState()});
    });
    // Whoever hears of the coverage clearing hears it for the new card, not the old one.
    QStringList cardAtCoverage;
    QObject::connect(&h.controller, &SessionViewModel::coveredChanged, [&] {
        cardAtCoverage << (h.controller.activeAnswer() ? h.controller.activeAnswer()->id : "none");
    });
    h.controller.ingest(Speaker::them, "tell me about yourself");
    h.controller.dismissCard();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].uncovered, 1);
    EXPECT_EQ(seen[0].covered, 0);
    EXPECT_EQ(seen[0].state, NookState::presenting);
    EXPECT_EQ(seen[1].uncovered, 0);
    EXPECT_EQ(seen[1].state, NookState::pill);
    EXPECT_EQ(cardAtCoverage, QStringList{"intro"}); // dismissing leaves an empty set empty
}
