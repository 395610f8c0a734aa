// Reads over a real pty: the two line readers, the counted reads and the read time-outs.
#include "link/Line.h"
#include "support/DriverFixture.h"

#include <algorithm>
#include <string>

#include <sys/resource.h>

using namespace std::chrono_literals;
using namespace veltra::test;

namespace {

// Honest slack for a wait that the kernel's timers end: they are late by well under a
// millisecond on an idle machine; the rest allows for a busy one.
enum class Reader { LF, CR };

struct LineCase {
    const char *name;
    Reader reader;
    std::string in;  // what the device sends, then nothing
    std::string text;
    uint8_t code;
};

void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

class LineReaders : public OpenPortTest, public ::testing::WithParamInterface<LineCase>
{};

TEST_P(LineReaders, GiveTextAndCode)
{
    const LineCase &c = GetParam();
    ScriptedPeer peer(pty, {PeerStep::send(c.in)});
    std::string text = "stale";
    const uint8_t code = c.reader == Reader::LF ? line.getStringLF(text) : line.getStringCR(text);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(code, c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineReaders,
    ::testing::Values(LineCase{"LfLine", Reader::LF, "12345\r\n", "12345", rs::Ok},
                      LineCase{"LfCrLfAlone", Reader::LF, "\r\n", "", rs::EmptyLine},
                      LineCase{"LfEtxAndCrDoNotCount", Reader::LF, "\x03\r\x03\n", "", rs::EmptyLine},
                      LineCase{"LfEtxDroppedAnywhere", Reader::LF,
                               "\x03P:+00\x03"
                               "01\r\x03\n",
                               "P:+0001", rs::Ok},
                      LineCase{"LfSilent", Reader::LF, "", "_", rs::GetCharTimeout},
                      LineCase{"LfBrokenOff", Reader::LF, "ab", "ab_", rs::GetCharTimeout},
                      LineCase{"CrLineLfIgnored", Reader::CR, "abc\n\r", "abc", rs::Ok},
                      LineCase{"CrEtxDropped", Reader::CR, "\x03MC 01:MR+0001000\x03\r", "MC 01:MR+0001000", rs::Ok},
                      LineCase{"CrEmptyLine", Reader::CR, "\n\x03\r", "", rs::EmptyLine},
                      LineCase{"CrSilent", Reader::CR, "", "_", rs::EmptyLine},
                      LineCase{"CrUnderscoreAloneCountsEmpty", Reader::CR, "_\r", "_", rs::EmptyLine},
                      LineCase{"CrBrokenOff", Reader::CR, "x", "x_", rs::GetCharTimeout}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(OpenPortTest, LineReadersLeaveTheNextLineQueued)
{
    ScriptedPeer peer(pty, {PeerStep::send("V:+0000150000\r\n\x03"
                                           "MC 02:MA-0000100\r\n")});
    std::string text;
    EXPECT_EQ(line.getStringLF(text), rs::Ok);
    EXPECT_EQ(text, "V:+0000150000");
    // The ETX after the first line's LF belongs to the next read, which drops it.
    EXPECT_EQ(line.getStringCR(text), rs::Ok);
    EXPECT_EQ(text, "MC 02:MA-0000100");
    EXPECT_EQ(line.getStringLF(text), rs::EmptyLine);  // the LF left after the CR
}

TEST_F(OpenPortTest, OverLongLineKeepsItsFirst255CharactersAndIsConsumedWhole)
{
    std::string longLine;
    for (int i = 0; i < 400; ++i)
        longLine += static_cast<char>('A' + i % 26);
    ScriptedPeer peer(pty, {PeerStep::send(longLine + "\r\nnext\r\n")});
    std::string text;
    EXPECT_EQ(line.getStringLF(text), rs::Ok);
    EXPECT_EQ(text, longLine.substr(0, rs::MaxReplyLine));
    EXPECT_EQ(line.getStringLF(text), rs::Ok);
    EXPECT_EQ(text, "next");
}

struct CountedCase {
    const char *name;
    std::string in;
    uint16_t count;
    std::string dest;
    uint8_t code;
};

void PrintTo(const CountedCase &c, std::ostream *os)
{
    *os << c.name;
}

class CountedReads : public OpenPortTest, public ::testing::WithParamInterface<CountedCase>
{};

TEST_P(CountedReads, DeliverWhatArrived)
{
    const CountedCase &c = GetParam();
    ScriptedPeer peer(pty, {PeerStep::send(c.in)});
    std::string dest = "stale";
    EXPECT_EQ(line.getBuffer(dest, c.count), c.code);
    EXPECT_EQ(dest, c.dest);
}

INSTANTIATE_TEST_SUITE_P(Cases, CountedReads,
                         ::testing::Values(CountedCase{"FullRecord", "P:+0000001234\r\n\x03", 16,
                                                       "P:+0000001234\r\n\x03", rs::Ok},
                                           CountedCase{"ShortRead", "0123456789", 16, "0123456789", rs::GetBufferShort},
                                           CountedCase{"NothingCame", "", 4, "", rs::GetBufferShort},
                                           CountedCase{"NulEndsTheText", std::string("ab\0cd", 5), 5, "ab", rs::Ok},
                                           CountedCase{"ZeroCount", "", 0, "", rs::Ok}),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(OpenPortTest, RequestAboveTheBufferReads1023AndLeavesTheRestQueued)
{
    std::string flood;
    for (int i = 0; i < 1100; ++i)
        flood += static_cast<char>('a' + i % 26);
    ScriptedPeer peer(pty, {PeerStep::send(flood)});
    std::string dest;
    // Clipped to 1023, and 1023 arrived: a full read, not a short one.
    EXPECT_EQ(line.getBuffer(dest, 2000), rs::Ok);
    EXPECT_EQ(dest, flood.substr(0, 1023));
    EXPECT_TRUE(eventually([this] { return line.inQueue() == 77; })) << line.inQueue();
    EXPECT_EQ(line.getBuffer(dest, 77), rs::Ok);
    EXPECT_EQ(dest, flood.substr(1023));
}

// ---- time-outs ----

TEST_F(OpenPortTest, SilentOneByteReadEndsAfter820ms)
{
    uint8_t b = 'q';
    const auto start = Clock::now();
    EXPECT_EQ(line.getChar(b), rs::GetCharTimeout);
    const double took = msSince(start);
    EXPECT_GE(took, 820.0);
    EXPECT_LE(took, 820.0 + TimerSlackMs);
    EXPECT_EQ(b, 'q');
}

TEST_F(OpenPortTest, SilentCountedReadUsesItsWholeBudget)
{
    std::string dest;
    const auto start = Clock::now();
    EXPECT_EQ(line.getBuffer(dest, 16), rs::GetBufferShort);
    const double took = msSince(start);
    EXPECT_GE(took, 800.0 + 20 * 16);
    EXPECT_LE(took, 800.0 + 20 * 16 + TimerSlackMs);
}

TEST_F(OpenPortTest, ReadEnds20msAfterTheLastByteOfABurst)
{
    ScriptedPeer peer(pty, {PeerStep::send("0123456789", 100ms)});
    std::string dest;
    EXPECT_EQ(line.getBuffer(dest, 100), rs::GetBufferShort);
    const auto end = Clock::now();
    EXPECT_EQ(dest, "0123456789");
    ASSERT_TRUE(peer.waitDone(1s));
    const double afterLastByte = msBetween(peer.finishedAt(0), end);
    EXPECT_GE(afterLastByte, 20.0);
    EXPECT_LE(afterLastByte, 20.0 + TimerSlackMs);
}

TEST_F(OpenPortTest, TrickleUnder20msApartEndsOnlyAtTheTotalBudget)
{
    // 40 bytes may take 800 + 20 * 40 = 1600 ms. The device starts late and sends a byte
    // every 10 ms, so the gap never trips and about 30 bytes are in when time is up.
    std::string trickle;
    for (int i = 0; i < 60; ++i)
        trickle += static_cast<char>('0' + i % 10);
    ScriptedPeer peer(pty, {PeerStep::paced(trickle, 10ms, 1300ms)});
    std::string dest;
    const auto start = Clock::now();
    EXPECT_EQ(line.getBuffer(dest, 40), rs::GetBufferShort);
    const double took = msSince(start);
    EXPECT_GE(took, 1600.0);
    EXPECT_LE(took, 1600.0 + TimerSlackMs);
    EXPECT_GE(dest.size(), 25u);
    EXPECT_LE(dest.size(), 32u);
    EXPECT_EQ(dest, trickle.substr(0, dest.size()));
}

// While a reply comes in at the line's pace the driver lets its bytes gather instead of
// waking for each; a reply that stops part-way must still end on the gap: never before
// 20 ms after its last byte, and at most one gathering pause (16 ms) later.
TEST_F(OpenPortTest, PacedReplyThatStopsPartWayEndsOnTheGap)
{
    ScriptedPeer peer(pty, {PeerStep::paced("P:+00000", ByteTime9600)});
    std::string dest;
    EXPECT_EQ(line.getBuffer(dest, 16), rs::GetBufferShort);
    const auto end = Clock::now();
    EXPECT_EQ(dest, "P:+00000");
    ASSERT_TRUE(peer.waitDone(1s));
    const double afterLastByte = msBetween(peer.finishedAt(0), end);
    EXPECT_GE(afterLastByte, 20.0);
    EXPECT_LE(afterLastByte, 20.0 + 16.0 + TimerSlackMs);
}

// Bytes 15 ms apart never leave the line silent for 20 ms: gathering must not end the
// read early, whatever it takes the pauses for.
TEST_F(OpenPortTest, SlowButSteadyReplyIsReadWhole)
{
    ScriptedPeer peer(pty, {PeerStep::paced("ABCDEFGH", 15ms)});
    std::string dest;
    EXPECT_EQ(line.getBuffer(dest, 16), rs::GetBufferShort);
    EXPECT_EQ(dest, "ABCDEFGH");
}

TEST_F(OpenPortTest, FullCountReturnsWithTheLastByteNotAfterTheGap)
{
    const std::string record = "P:+0000001234\r\n\x03";
    ScriptedPeer peer(pty, {PeerStep::paced(record, ByteTime9600)});
    std::string dest;
    EXPECT_EQ(line.getBuffer(dest, 16), rs::Ok);
    const auto end = Clock::now();
    EXPECT_EQ(dest, record);
    ASSERT_TRUE(peer.waitDone(1s));
    EXPECT_LT(msBetween(peer.finishedAt(0), end), TimerSlackMs);
}

// A counted read that follows a question sleeps until the reply can have come whole
// (the question's bytes, then the reply's, at the line's pace) instead of waking for its
// first byte and again to let the rest gather. It must still end with a reply's last
// byte, take a reply that came faster than the line, and end on the gap when the reply
// stops part-way.
struct ReplyCase {
    const char *name;
    PeerStep reply;
    uint8_t code;
    std::string read;
    double fromLastByteMs[2];  // when the read may end, after the reply's last byte
};

void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

class CountedReplies : public OpenPortTest, public ::testing::WithParamInterface<ReplyCase>
{};

const std::string Record = "P:+0000001234\r\n\x03";
const double QuestionAndReplyMs = 19 * 1.041667;

TEST_P(CountedReplies, EndAsTheReplyDoes)
{
    const ReplyCase &c = GetParam();
    ScriptedPeer peer(pty, {PeerStep::expect("TP\r"), c.reply});
    ASSERT_EQ(line.sendString("TP\r"), rs::Ok);
    std::string dest;
    EXPECT_EQ(line.getBuffer(dest, 16), c.code);
    const auto end = Clock::now();
    EXPECT_EQ(dest, c.read);
    ASSERT_TRUE(peer.waitDone(1s));
    const double afterLastByte = msBetween(peer.finishedAt(1), end);
    EXPECT_GE(afterLastByte, c.fromLastByteMs[0]);
    EXPECT_LE(afterLastByte, c.fromLastByteMs[1] + TimerSlackMs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CountedReplies,
    ::testing::Values(
        // 4 ms: the question's three bytes on the line, then the device's turnaround.
        ReplyCase{"WholeAtTheLinePace", PeerStep::paced(Record, ByteTime9600, 4ms), rs::Ok, Record, {0, 0}},
        ReplyCase{"StopsPartWay",
                  PeerStep::paced("P:+00000", ByteTime9600, 4ms),
                  rs::GetBufferShort,
                  "P:+00000",
                  {20, 20 + 16}},
        // All at once, as a local test peer can: waited for no longer than a line takes.
        ReplyCase{"FasterThanTheLine", PeerStep::send(Record), rs::Ok, Record, {0, QuestionAndReplyMs}}),
    [](const auto &param) { return std::string(param.param.name); });

long threadWaits()
{
    rusage use{};
    getrusage(RUSAGE_THREAD, &use);
    return use.ru_nvcsw;
}

// Each time the reading thread sleeps or waits it gives up its CPU once. A whole reply
// at the line's pace costs two such wake-ups (three when the read woke for its first
// byte, slept while the rest gathered, and waited for the last); a peer held up by a busy
// machine can cost more, so the best of five questions counts. The peer answers 3 ms
// after the question, as the simulator does: all but the last byte are in a byte time
// before the read wakes, however late the peer saw the question by up to a millisecond.
TEST_F(OpenPortTest, WholeReplyCostsTwoWakeUps)
{
    long fewest = 99;
    for (int i = 0; i < 5; ++i) {
        ScriptedPeer peer(pty, {PeerStep::expect("TP\r"), PeerStep::paced(Record, ByteTime9600, 3ms)});
        ASSERT_EQ(line.sendString("TP\r"), rs::Ok);
        std::string dest;
        const long before = threadWaits();
        ASSERT_EQ(line.getBuffer(dest, 16), rs::Ok);
        fewest = std::min(fewest, threadWaits() - before);
        EXPECT_EQ(dest, Record);
        ASSERT_TRUE(peer.waitDone(1s));
    }
    EXPECT_LE(fewest, 2);
}

}  // namespace
