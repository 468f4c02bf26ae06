/*
 * Tests client::readReply, which turns an update service's reply text, plus whether the request
 * failed, into a ReplyMeaning. A ReplyMeaning holds a kind and two flags: resending cannot fix the
 * problem, or the service itself is in trouble. Each case is read under the one query form it
 * names, and the same text can mean different things under Window and Dyndns2.
 */
#include <gtest/gtest.h>

#include "client/ReplyWords.h"

namespace {

using client::QueryForm;
using Kind = client::UpdateOutcome::Kind;

// The reply's words in both query forms: the window's substring rule, and the dyndns2 words that
// count only whole, at the start of the reply's first line.
TEST(ReplyWords, EachFormReadsTheServicesWords) {
    // failed marks a request that failed, where text is then the status line or empty. hold and
    // trouble are the expected resendingCannotFix and serviceTrouble.
    struct Case {
        const char* text;
        bool failed;
        QueryForm form;
        Kind kind;
        bool hold, trouble;
    };
    // On failure, a 401 status reads as BadAuth in both forms, other statuses as a plain Reply,
    // and empty text as NoReply. Under Dyndns2 a trailing "401" after a 500 status does not count.
    // Dyndns2 tolerates leading blanks and a trailing CRLF but needs the word whole, so "goodbye"
    // is no success. badip sets neither flag.
    const Case cases[] = {
        {"good 203.0.113.7", false, QueryForm::Window, Kind::Good, false, false},
        {"nochg 203.0.113.7", false, QueryForm::Window, Kind::NoChange, false, false},
        {"badauth", false, QueryForm::Window, Kind::BadAuth, false, false},
        {"HTTP/1.1 401 Unauthorized", true, QueryForm::Window, Kind::BadAuth, false, false},
        {"HTTP/1.1 500 Oops", true, QueryForm::Window, Kind::Reply, false, false},
        {"", true, QueryForm::Window, Kind::NoReply, false, false},
        {"nohost", false, QueryForm::Window, Kind::Reply, true, false},
        {"!donator", false, QueryForm::Window, Kind::Reply, true, false},
        {"911", false, QueryForm::Window, Kind::Reply, false, true},
        // The window's rule finds its words anywhere: "goodbye" is a success there.
        {"<p>goodbye</p>", false, QueryForm::Window, Kind::Good, false, false},
        {"not nochg", false, QueryForm::Window, Kind::NoChange, false, false},

        {"good 203.0.113.7", false, QueryForm::Dyndns2, Kind::Good, false, false},
        {"nochg 203.0.113.7\r\n", false, QueryForm::Dyndns2, Kind::NoChange, false, false},
        {"  badauth", false, QueryForm::Dyndns2, Kind::BadAuth, false, false},
        {"HTTP/1.1 401 Unauthorized", true, QueryForm::Dyndns2, Kind::BadAuth, false, false},
        {"HTTP/1.1 500 Oops 401", true, QueryForm::Dyndns2, Kind::Reply, false, false},
        {"<p>goodbye</p>", false, QueryForm::Dyndns2, Kind::Reply, false, false},
        {"goodbye", false, QueryForm::Dyndns2, Kind::Reply, false, false},
        {"the host is good", false, QueryForm::Dyndns2, Kind::Reply, false, false},
        // The first line is this name's; a second belongs to no request of ours.
        {"nohost\ngood 203.0.113.7", false, QueryForm::Dyndns2, Kind::Reply, true, false},
        {"abuse", false, QueryForm::Dyndns2, Kind::Reply, true, false},
        {"numhost", false, QueryForm::Dyndns2, Kind::Reply, true, false},
        {"dnserr", false, QueryForm::Dyndns2, Kind::Reply, false, true},
        {"911 maintenance", false, QueryForm::Dyndns2, Kind::Reply, false, true},
        {"badip", false, QueryForm::Dyndns2, Kind::Reply, false, false},
    };
    for (const Case& c : cases) {
        // The form is added to the trace because several texts are checked under both forms.
        SCOPED_TRACE(std::string(c.text) +
                     (c.form == QueryForm::Window ? " (window)" : " (dyndns2)"));
        const client::ReplyMeaning m = client::readReply(c.text, c.failed, c.form);
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_EQ(m.resendingCannotFix, c.hold);
        EXPECT_EQ(m.serviceTrouble, c.trouble);
    }
}

}  // namespace
