/*
 * Turns the reply text of one update request into a ReplyMeaning, read the way the service's
 * QueryForm asks. The window form looks for its words anywhere in the text. The Dyndns2 form looks
 * only at the first word of the first line. Either way, the hold and trouble flags are set only
 * for a 2xx body that is none of the known answers.
 */
#include "client/ReplyWords.h"

#include "client/UpdateFlow.h"

namespace client {

namespace {

using Kind = UpdateOutcome::Kind;

// The six characters that std::isspace treats as blanks in the C locale; '\r' is among them, so
// "good\r\n" still yields the word "good".
constexpr std::string_view kSpace = " \t\n\v\f\r";

constexpr std::string_view kHoldWords[] = {"nohost",   "notfqdn", "numhost", "abuse",
                                           "badagent", "badsys",  "!donator"};
constexpr std::string_view kTroubleWords[] = {"911", "dnserr"};

// Splits text at runs of kSpace and asks test about each word in turn, stopping at the first yes.
// For example, " nohost x" tests "nohost" first and stops there. An empty or all-blank text has no
// words and gives false.
template <typename Test>
bool anyWord(std::string_view text, Test&& test) {
    for (std::size_t start = text.find_first_not_of(kSpace); start != std::string_view::npos;) {
        const std::size_t end = text.find_first_of(kSpace, start);
        if (test(text.substr(start, end - start))) return true;
        start = text.find_first_not_of(kSpace, end);
    }
    return false;
}

template <std::size_t N>
bool isOneOf(std::string_view word, const std::string_view (&words)[N]) {
    for (std::string_view w : words) {
        if (word == w) return true;
    }
    return false;
}

// The first test that holds decides. A failed status line holding "401" is BadAuth before anything
// else, and "good" is checked before "badauth".
ReplyMeaning readWindowForm(std::string_view text, bool requestFailed) {
    ReplyMeaning meaning;
    if (requestFailed && HasText(text, "401")) {
        meaning.kind = Kind::BadAuth;
    } else if (HasText(text, "good")) {
        meaning.kind = Kind::Good;
    } else if (HasText(text, "badauth")) {
        meaning.kind = Kind::BadAuth;
    } else if (!requestFailed && HasText(text, "nochg")) {
        meaning.kind = Kind::NoChange;
    } else if (requestFailed && text.empty()) {
        meaning.kind = Kind::NoReply;
    } else {
        meaning.kind = Kind::Reply;
    }
    // Whole words of the body are compared case-sensitively, so "abuse" sets resendingCannotFix
    // wherever it stands in the body.
    if (meaning.kind == Kind::Reply && !requestFailed) {
        meaning.resendingCannotFix =
            anyWord(text, [](std::string_view w) { return isOneOf(w, kHoldWords); });
        meaning.serviceTrouble =
            anyWord(text, [](std::string_view w) { return isOneOf(w, kTroubleWords); });
    }
    return meaning;
}

ReplyMeaning readDyndns2(std::string_view text, bool requestFailed) {
    ReplyMeaning meaning;
    if (requestFailed) {
        // A status line, not the protocol's words: only 401 has a meaning of its own.
        const bool unauthorized = text.size() > 9 && text.substr(9, 3) == "401";
        // The status code starts at offset 9 of "HTTP/1.1 401 Unauthorized", which therefore gives
        // BadAuth. An empty text means no status line arrived.
        meaning.kind = unauthorized ? Kind::BadAuth : text.empty() ? Kind::NoReply : Kind::Reply;
        return meaning;
    }
    const std::string_view line = text.substr(0, text.find('\n'));
    const std::size_t start = line.find_first_not_of(kSpace);
    const std::string_view rest = start == std::string_view::npos ? "" : line.substr(start);
    const std::string_view word = rest.substr(0, rest.find_first_of(kSpace));
    if (word == "good") {
        meaning.kind = Kind::Good;
    } else if (word == "nochg") {
        meaning.kind = Kind::NoChange;
    } else if (word == "badauth") {
        meaning.kind = Kind::BadAuth;
    } else {
        meaning.kind = Kind::Reply;
        meaning.resendingCannotFix = isOneOf(word, kHoldWords);
        meaning.serviceTrouble = isOneOf(word, kTroubleWords);
    }
    return meaning;
}

}  // namespace

// Any form other than Dyndns2 gets the window reading.
ReplyMeaning readReply(std::string_view text, bool requestFailed, QueryForm form) {
    return form == QueryForm::Dyndns2 ? readDyndns2(text, requestFailed)
                                      : readWindowForm(text, requestFailed);
}

}  // namespace client
