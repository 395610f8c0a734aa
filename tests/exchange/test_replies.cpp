// What counts as a query's reply: a letter, ':' and a value of the query's form. Only TP's
// and TF's records fix their letter; any other query may answer under any letter.
#include "exchange/Session.h"
#include "link/Line.h"
#include "support/PtyPair.h"
#include "support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <string>

using namespace veltra::test;

namespace {

struct ReplyCase {
    const char *query;
    const char *line;
    bool reply;
};

TEST(QueryReplies, ALetterAColonAndAValueOfTheQuerysForm)
{
    const ReplyCase cases[] = {
        {"TY", "V:+0000150000", true},
        {"TY", "Y:+0000000123", true},  // a letter that nothing fixes
        {"GP", "p:+0000000100", true},
        {"GP", "G:100", true},
        {"TE", "E:-0000000012", true},
        {"TS", "s:0000000005", true},
        {"TP", "P:+0000001234", true},
        {"TP", "X:+0000001234", false},  // TP's record is 'P'
        {"TF", "F:-0000000003", true},
        {"TF", "P:-0000000003", false},  // and TF's 'F'
        {"VE", "Z:Veltra 2.1 (c) 2024", true},
        {"VE", "V:", false},  // no value
        {"VE", "V:bad\x7f", false},
        {"TB", "B:0003", true},
        {"TB", "Q:0003", true},
        {"TB", "B:+3", false},
        {"TB", "B:", false},
        {"TY", "1:+0000000123", false},  // no letter
        {"TY", ":+0000000123", false},
        {"TY", "YY+0000000123", false},  // no ':'
        {"TY", "Y:", false},
        {"TY", "Y:+", false},
        {"TY", "Y:12a", false},
        {"TY", "Y:+000000000001", false},  // more digits than a number has
        {"TY", "\x03P:+0000000001", false},
        {"TY", "#$%&garbage", false},
        {"MR1000", "M:+0000001000", false},  // not a query
    };
    for (const ReplyCase &c : cases)
        EXPECT_EQ(exchange::IsReplyTo(c.query, c.line), c.reply) << c.query << " / " << c.line;
}

// A controller that answers TY under its own letter is answered; garbage still fails the line.
TEST(QueryReplies, ACommandTakesAReplyUnderAnyLetterAndRefusesGarbage)
{
    const struct {
        const char *answer;
        exchange::OutcomeCode code;
        const char *reply;
    } cases[] = {
        {"Y:+0000000123\r\n\x03", exchange::OutcomeCode::Ok, "Y:+0000000123"},
        {"TYY:+0000000123\r\n\x03", exchange::OutcomeCode::Ok, "Y:+0000000123"},  // behind the echo
        {"#$%&Y\r\n\x03", exchange::OutcomeCode::LineFailed, ""},
    };
    for (const auto &c : cases) {
        PtyPair pty;
        Line line;
        ASSERT_EQ(line.init(1, pty.slavePath()), 0);
        ScriptedPeer peer(pty, {PeerStep::expect("TY\r"), PeerStep::send(c.answer)});
        const exchange::CommandResult result = exchange::RunCommand(line, "ty");
        EXPECT_EQ(result.outcome.code, c.code) << c.answer << ": " << result.outcome.words;
        if (c.code == exchange::OutcomeCode::Ok) {
            EXPECT_EQ(result.reply, c.reply);
        }
        line.close();
    }
}

}  // namespace
