// Raw-byte answers waiting for the page: one read per ticket, gone after
// their time, the bytes handed over without a copy.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lib/app/pending_answers.h"

using namespace brindal;

TEST(PendingAnswers, EachTicketIsReadOnceAndTheBytesAreNotCopied) {
    PendingAnswers answers;
    const auto now = AnswerClock::now();
    pubcore::Bytes wav(2'646'044, 'w');
    const char* where = wav.data();
    std::string ticket = put_answer(answers, std::move(wav), now);
    // Tickets are 32 characters, and answer_path and ticket_of_path are inverses for them.
    ASSERT_EQ(ticket.size(), 32u);
    EXPECT_EQ(ticket_of_path(answer_path(ticket)), ticket);

    // A well-formed ticket that was never issued finds nothing.
    EXPECT_FALSE(take_answer(answers, "0123456789abcdef0123456789abcdef", now));
    auto got = take_answer(answers, ticket, now);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 2'646'044u);
    EXPECT_EQ(got->data(), where);  // moved in and out
    // Taking removes the answer, so a second read of the same ticket fails.
    EXPECT_FALSE(take_answer(answers, ticket, now));
    EXPECT_EQ(pending_answer_count(answers), 0u);

    std::set<std::string> tickets;
    // A hundred puts give a hundred distinct tickets.
    for (int i = 0; i < 100; ++i) tickets.insert(put_answer(answers, "x", now));
    EXPECT_EQ(tickets.size(), 100u);
}

TEST(PendingAnswers, UnreadAnswersAreDroppedWhenTheirTimeIsUp) {
    PendingAnswers answers;
    const auto start = AnswerClock::now();
    std::string old = put_answer(answers, "old", start);
    // At start + kAnswerLifetime the first answer is exactly one lifetime old and is dropped; the
    // second is one second old and stays.
    std::string fresh = put_answer(answers, "fresh", start + kAnswerLifetime - std::chrono::seconds(1));
    drop_expired_answers(answers, start + kAnswerLifetime);
    EXPECT_EQ(pending_answer_count(answers), 1u);
    EXPECT_FALSE(take_answer(answers, old, start + kAnswerLifetime));
    EXPECT_EQ(take_answer(answers, fresh, start + kAnswerLifetime), "fresh");
    // A new answer also sweeps what has expired.
    put_answer(answers, "a", start);
    // Putting b at three lifetimes sweeps a, which is three lifetimes old; fresh was taken
    // already, so one answer is left.
    put_answer(answers, "b", start + 3 * kAnswerLifetime);
    EXPECT_EQ(pending_answer_count(answers), 1u);
}

TEST(PendingAnswers, OnlyWellFormedTicketPathsName) {
    const std::string t = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(ticket_of_path("/.answers/" + t), t);
    // Refused: an empty ticket, a trailing slash, 31 or 33 characters, upper-case hex, the wrong
    // folder and a step out to the parent.
    for (const std::string& bad : std::vector<std::string>{"/.answers/", "/.answers/" + t + "/", "/.answers/" + t.substr(1),
                            "/.answers/0123456789ABCDEF0123456789ABCDEF", "/answers/" + t, "/.answers/../index.html",
                            "/.answers/" + t + "0"})
        EXPECT_FALSE(ticket_of_path(bad)) << bad;
}
