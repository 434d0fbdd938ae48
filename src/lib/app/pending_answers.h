// Raw-byte answers on their way to the page. A reply to a script message
// carries only JSON-like values through WebKitGTK (an ArrayBuffer arrives as
// an empty object), so a command that answers bytes replies with a ticket,
// and the page's bridge fetches the bytes from the page's own scheme at
// answer_path(ticket). A ticket is unguessable (random_token.h), is good for
// one read, and is dropped unread after kAnswerLifetime; the bytes are moved
// in and out, never copied.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "pubcore/result.h"

namespace brindal {

using AnswerClock = std::chrono::steady_clock;
inline constexpr std::chrono::seconds kAnswerLifetime{30};
inline constexpr std::string_view kAnswerPathPrefix = "/.answers/";

struct PendingAnswers {
    struct Entry {
        pubcore::Bytes bytes;
        AnswerClock::time_point expires;
    };
    std::mutex mutex;
    std::map<std::string, Entry, std::less<>> entries;
};

// Keeps the bytes under a fresh ticket (and drops what has expired).
std::string put_answer(PendingAnswers& answers, pubcore::Bytes bytes, AnswerClock::time_point now);
// The same under a ticket made beforehand with random_hex_token().
void put_answer(PendingAnswers& answers, std::string ticket, pubcore::Bytes bytes, AnswerClock::time_point now);

// The bytes of a ticket, once; nothing for an unknown, used or expired one.
std::optional<pubcore::Bytes> take_answer(PendingAnswers& answers, std::string_view ticket,
                                          AnswerClock::time_point now);

void drop_expired_answers(PendingAnswers& answers, AnswerClock::time_point now);
size_t pending_answer_count(PendingAnswers& answers);

// "/.answers/<ticket>", and back: the ticket of such a path, or nothing.
std::string answer_path(std::string_view ticket);
std::optional<std::string> ticket_of_path(std::string_view path);

}  // namespace brindal
