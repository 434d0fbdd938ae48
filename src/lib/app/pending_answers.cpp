/*
 * Keeps byte answers in a mutex-guarded map keyed by ticket, each expiring kAnswerLifetime after
 * it was put. Every put and take first sweeps expired entries under the same lock, so a stale
 * ticket is never returned even if drop_expired_answers is never called. Take moves the bytes out
 * and erases the entry, which makes each ticket good for one read. The path helpers turn tickets
 * into "/.answers/<ticket>" paths and back for the scheme handler.
 */
#include "lib/app/pending_answers.h"

#include "lib/app/random_token.h"

namespace brindal {

namespace {

void drop_expired_locked(PendingAnswers& answers, AnswerClock::time_point now) {
    for (auto it = answers.entries.begin(); it != answers.entries.end();) {
        // An entry whose expiry equals `now` is already dropped: put at t, it expires at t+30s,
        // and a take at exactly t+30s finds nothing.
        if (it->second.expires <= now)
            it = answers.entries.erase(it);
        else
            ++it;
    }
}

// Accepts only the shape random_hex_token produces, 32 characters of 0-9 and a-f, so an upper-case
// "A" makes the path not a ticket.
bool is_ticket(std::string_view s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

std::string put_answer(PendingAnswers& answers, pubcore::Bytes bytes, AnswerClock::time_point now) {
    std::string ticket = random_hex_token();
    put_answer(answers, ticket, std::move(bytes), now);
    return ticket;
}

void put_answer(PendingAnswers& answers, std::string ticket, pubcore::Bytes bytes, AnswerClock::time_point now) {
    std::lock_guard lock(answers.mutex);
    drop_expired_locked(answers, now);
    // A ticket already present is overwritten, bytes and expiry alike.
    answers.entries[std::move(ticket)] = PendingAnswers::Entry{std::move(bytes), now + kAnswerLifetime};
}

std::optional<pubcore::Bytes> take_answer(PendingAnswers& answers, std::string_view ticket,
                                          AnswerClock::time_point now) {
    std::lock_guard lock(answers.mutex);
    drop_expired_locked(answers, now);
    auto it = answers.entries.find(ticket);
    if (it == answers.entries.end()) return std::nullopt;
    pubcore::Bytes bytes = std::move(it->second.bytes);
    answers.entries.erase(it);
    return bytes;
}

void drop_expired_answers(PendingAnswers& answers, AnswerClock::time_point now) {
    std::lock_guard lock(answers.mutex);
    drop_expired_locked(answers, now);
}

size_t pending_answer_count(PendingAnswers& answers) {
    std::lock_guard lock(answers.mutex);
    return answers.entries.size();
}

std::string answer_path(std::string_view ticket) { return std::string(kAnswerPathPrefix) + std::string(ticket); }

std::optional<std::string> ticket_of_path(std::string_view path) {
    if (!path.starts_with(kAnswerPathPrefix)) return std::nullopt;
    std::string_view ticket = path.substr(kAnswerPathPrefix.size());
    if (!is_ticket(ticket)) return std::nullopt;
    return std::string(ticket);
}

}  // namespace brindal
