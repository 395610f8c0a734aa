// The line log's entries, lines, ring and file, fed at chosen times.
#include "core/LineLog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using linelog::Entry;
using linelog::Kind;
using linelog::LineLog;
using namespace std::chrono_literals;

// A log fed at times counted from a fixed start; the port opened at that start.
class Feed
{
public:
    explicit Feed(LineLog &log) : m_log(log) {}
    // Bytes one at a time, `gap` apart, as the driver's single-byte reads hand them over.
    void bytes(LineDirection d, std::string_view b, std::chrono::milliseconds gap = 1ms)
    {
        for (const char c : b) {
            m_log.take(d, std::string_view(&c, 1), at(), wall(), Start, m_port);
            m_now += gap;
        }
    }
    void chunk(LineDirection d, std::string_view b)
    {
        m_log.take(d, b, at(), wall(), Start, m_port);
        m_now += 1ms;
    }
    void wait(std::chrono::milliseconds ms) { m_now += ms; }
    linelog::SteadyClock::time_point at() const { return Start + m_now; }

    static constexpr linelog::SteadyClock::time_point Start{std::chrono::hours(1000)};
    // 2024-05-17 12:34:56 UTC.
    static constexpr linelog::WallClock::time_point WallStart{std::chrono::seconds(1715949296)};

private:
    linelog::WallClock::time_point wall() const { return WallStart + m_now; }

    LineLog &m_log;
    std::string m_port = "/dev/pts/7";
    std::chrono::milliseconds m_now{0};
};

std::vector<std::string> texts(const LineLog &log)
{
    std::vector<std::string> t;
    for (uint64_t n = log.begin(); n < log.end(); ++n)
        t.push_back(linelog::NamedBytes(log.at(n).view()));
    return t;
}

class LineLogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

TEST(LineLogNames, ControlBytesAreNamedAndHexShowsEveryByte)
{
    EXPECT_EQ(linelog::NamedBytes("\x01"
                                  "1TB\r"),
              "<SOH>1TB<CR>");
    EXPECT_EQ(linelog::NamedBytes(std::string("B:0002\r\n\x03\x00\x7F\xE9", 12)), "B:0002<CR><LF><ETX><NUL><DEL><xE9>");
    EXPECT_EQ(linelog::HexBytes("\x01"
                                "1TB\r"),
              "01 31 54 42 0D");
    EXPECT_EQ(linelog::HexBytes(""), "");
}

TEST_F(LineLogTest, GathersRunsIntoLinesAsTheyGoOverTheLine)
{
    LineLog log;
    Feed f(log);
    f.bytes(LineDirection::Sent, "\x01"
                                 "1");  // a selection, sent byte by byte
    f.chunk(LineDirection::Sent, "TB\r");
    f.bytes(LineDirection::Received, "B:0002\r\n\x03");  // ETX after LF stays with its line
    f.chunk(LineDirection::Sent, "TP\r");
    f.chunk(LineDirection::Sent, "TF\r");  // a line end ends the entry
    f.chunk(LineDirection::Received, "P:+0000001234\r\n");
    f.chunk(LineDirection::Received, "MC 01:");  // a line begun after a line without ETX
    f.wait(25ms);                                // more than 20 ms of silence ends it
    f.chunk(LineDirection::Received, "MR+0001000\r\n");
    f.chunk(LineDirection::Sent, "TP");  // a change of direction ends it
    f.chunk(LineDirection::Received, "\x03");
    EXPECT_EQ(texts(log),
              (std::vector<std::string>{"/dev/pts/7", "<SOH>1TB<CR>", "B:0002<CR><LF><ETX>", "TP<CR>", "TF<CR>",
                                        "P:+0000001234<CR><LF>", "MC 01:", "MR+0001000<CR><LF>", "TP", "<ETX>"}));
    EXPECT_EQ(log.at(0).kind, Kind::Opened);
    EXPECT_EQ(log.at(1).kind, Kind::Sent);
    EXPECT_EQ(log.at(2).kind, Kind::Received);
}

TEST_F(LineLogTest, AnEntryHoldsAtMostItsBytesAndTheRestGoesOn)
{
    LineLog log;
    Feed f(log);
    const std::string flood(Entry::MaxBytes * 2 + 5, 'x');
    f.chunk(LineDirection::Received, flood);
    ASSERT_EQ(log.end(), 4u);  // the opening, then 100 + 100 + 5 bytes
    EXPECT_EQ(log.at(1).size, Entry::MaxBytes);
    EXPECT_EQ(log.at(3).view(), "xxxxx");
}

TEST_F(LineLogTest, LinesShowTimeSinceOpeningDirectionAndBytes)
{
    LineLog log;
    Feed f(log);
    f.wait(1234ms);
    f.bytes(LineDirection::Sent, "\x01"
                                 "1TB\r");
    f.bytes(LineDirection::Received, "B:0002\r\n\x03");
    EXPECT_EQ(linelog::EntryLine(log.at(0), false), "12:34:56.000       0.000 ms  --  port opened: /dev/pts/7");
    EXPECT_EQ(linelog::EntryLine(log.at(1), false), "12:34:57.234    1234.000 ms  TX  <SOH>1TB<CR>");
    EXPECT_EQ(linelog::EntryLine(log.at(1), true), "12:34:57.234    1234.000 ms  TX  01 31 54 42 0D");
    EXPECT_EQ(linelog::EntryLine(log.at(2), false), "12:34:57.239    1239.000 ms  RX  B:0002<CR><LF><ETX>");
}

TEST_F(LineLogTest, DiscardedBytesAreEntriesOfTheirOwnMarkedAsSuch)
{
    LineLog log;
    Feed f(log);
    f.chunk(LineDirection::Received, "B:00");
    f.chunk(LineDirection::Discarded, "02\r\n\x03noise");  // the rest of it, thrown away unread
    f.chunk(LineDirection::Received, "P:+0000000000\r\n\x03");
    EXPECT_EQ(texts(log), (std::vector<std::string>{"/dev/pts/7", "B:00", "02<CR><LF><ETX>", "noise",
                                                    "P:+0000000000<CR><LF><ETX>"}));
    EXPECT_EQ(log.at(2).kind, Kind::Discarded);
    EXPECT_EQ(log.at(3).kind, Kind::Discarded);
    EXPECT_EQ(linelog::EntryLine(log.at(3), false), "12:34:56.001       1.000 ms  RX  discarded: noise");
    EXPECT_EQ(linelog::EntryLine(log.at(3), true), "12:34:56.001       1.000 ms  RX  discarded: 6E 6F 69 73 65");
}

TEST_F(LineLogTest, APortOpenedAgainIsNotedAndTimesCountFromIt)
{
    LineLog log;
    const auto t0 = Feed::Start;
    const linelog::WallClock::time_point w0 = Feed::WallStart;
    log.take(LineDirection::Sent, "TP\r", t0 + 10ms, w0, t0, "/dev/pts/7");
    log.take(LineDirection::Sent, "TP\r", t0 + 5s, w0 + 5s, t0 + 4s, "/dev/pts/7");
    log.take(LineDirection::Sent, "TP\r", t0 + 6s, w0 + 6s, t0 + 4s, "tcp://host:4001");
    ASSERT_EQ(log.end(), 6u);
    EXPECT_EQ(log.at(1).sinceOpenUs, 10000);
    EXPECT_EQ(log.at(2).kind, Kind::Opened);
    EXPECT_EQ(log.at(3).sinceOpenUs, 1000000);
    EXPECT_EQ(log.at(4).view(), "tcp://host:4001");
}

TEST_F(LineLogTest, TheRingKeepsTheNewestEntriesWithinItsCapacity)
{
    LineLog log;
    Feed f(log);
    for (std::size_t i = 0; i < LineLog::Capacity + 9; ++i)
        f.chunk(LineDirection::Sent, std::to_string(i) + "\r");
    // The opening and Capacity + 9 lines: the oldest ten gave way.
    EXPECT_EQ(log.end(), LineLog::Capacity + 10);
    EXPECT_EQ(log.begin(), 10u);
    EXPECT_EQ(log.at(log.begin()).view(), "9\r");
    EXPECT_EQ(log.at(log.end() - 1).view(), std::to_string(LineLog::Capacity + 8) + "\r");

    log.clear();
    EXPECT_EQ(log.begin(), log.end());
    f.chunk(LineDirection::Sent, "TP\r");
    EXPECT_EQ(texts(log), std::vector<std::string>{"TP<CR>"});
}

TEST_F(LineLogTest, TheLastEntryIsFinalOnceItsLineHasEndedOrTheLineIsQuiet)
{
    LineLog log;
    Feed f(log);
    f.chunk(LineDirection::Sent, "TP\r");
    EXPECT_EQ(log.finalEnd(f.at()), 2u);  // a command line ends with its CR
    f.chunk(LineDirection::Received, "P:+0000001234\r\n");
    EXPECT_EQ(log.finalEnd(f.at()), 2u);  // its ETX may still come
    f.chunk(LineDirection::Received, "\x03");
    EXPECT_EQ(log.finalEnd(f.at()), 3u);
    f.chunk(LineDirection::Received, "MC 01:");
    EXPECT_EQ(log.finalEnd(f.at()), 3u);
    EXPECT_EQ(log.finalEnd(f.at() + 21ms), 4u);
}

TEST_F(LineLogTest, LogToFileAppendsFinalLinesAsTheyComeUntilSwitchedOff)
{
    const auto dir = std::filesystem::temp_directory_path() / ("veltra-linelog-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "line.log").string();
    {
        std::ofstream(path) << "kept\n";
    }
    auto contents = [&] {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    LineLog log;
    Feed f(log);
    f.chunk(LineDirection::Sent, "EF\r");  // before the file: not in it
    std::string error;
    ASSERT_TRUE(log.startFile(path, &error)) << error;
    EXPECT_TRUE(log.fileOn());
    f.chunk(LineDirection::Sent, "TP\r");
    EXPECT_EQ(contents(), "kept\n");  // written once final: the next entry or a flush
    f.chunk(LineDirection::Received, "P:+0000001234\r\n");
    EXPECT_EQ(contents(), "kept\n" + linelog::EntryLine(log.at(2), false) + "\n");
    log.flushFile(f.at());  // the reply may still get its ETX
    EXPECT_EQ(contents(), "kept\n" + linelog::EntryLine(log.at(2), false) + "\n");
    log.flushFile(f.at() + 30ms);
    const std::string logged = contents();
    EXPECT_EQ(logged,
              "kept\n" + linelog::EntryLine(log.at(2), false) + "\n" + linelog::EntryLine(log.at(3), false) + "\n");
    log.stopFile();
    EXPECT_FALSE(log.fileOn());
    f.chunk(LineDirection::Sent, "TF\r");
    f.chunk(LineDirection::Sent, "TF\r");
    log.flushFile(f.at() + 1s);
    EXPECT_EQ(contents(), logged);

    EXPECT_FALSE(log.startFile((dir / "no-such-folder" / "x.log").string(), &error));
    EXPECT_EQ(error, "No such file or directory");
    std::filesystem::remove_all(dir);
}

TEST_F(LineLogTest, AFullDiskTurnsTheFileOffAndNothingIsShownAsLogged)
{
    LineLog log;
    Feed f(log);
    std::string error;
    ASSERT_TRUE(log.startFile("/dev/full", &error)) << error;  // every write: no space left
    f.chunk(LineDirection::Sent, "TP\r");
    f.chunk(LineDirection::Received, "P:+0000001234\r\n\x03");
    EXPECT_FALSE(log.fileOn());
    EXPECT_EQ(log.filePath(), "");
    EXPECT_EQ(log.fileFailures(), 1u);
    EXPECT_EQ(log.fileError(), "cannot write /dev/full: No space left on device");
    // Off means off: later lines try nothing more.
    f.chunk(LineDirection::Sent, "TF\r");
    log.flushFile(f.at() + 1s);
    EXPECT_EQ(log.fileFailures(), 1u);
}

// A file that stops being writable part way through a write (its size limit reached):
// the file keeps whole lines only, and logging started again marks the gap.
TEST_F(LineLogTest, AFailedWriteLeavesWholeLinesAndTheFileStartedAgainMarksTheGap)
{
    const auto dir = std::filesystem::temp_directory_path() / ("veltra-linelog-full-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "line.log").string();
    auto contents = [&] {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    LineLog log;
    Feed f(log);
    f.chunk(LineDirection::Sent, "EF\r");
    std::string error;
    ASSERT_TRUE(log.startFile(path, &error)) << error;
    f.chunk(LineDirection::Sent, "TP\r");
    f.chunk(LineDirection::Sent, "TF\r");
    const std::string first = linelog::EntryLine(log.at(2), false) + "\n";
    ASSERT_EQ(contents(), first);

    // Room for half a line more.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = first.size() + 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    f.chunk(LineDirection::Received, "P:+0000001234\r\n\x03");  // TF's line goes out: 20 of its bytes fit
    f.chunk(LineDirection::Sent, "TB\r");
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_FALSE(log.fileOn());
    EXPECT_EQ(log.fileError(), "cannot write " + path + ": File too large");
    EXPECT_EQ(contents(), first);  // no half line left behind

    // The entries from TF's line to TB's were not written: the file says so when it goes on.
    ASSERT_TRUE(log.startFile(path, &error)) << error;
    f.chunk(LineDirection::Sent, "TY\r");
    log.flushFile(f.at() + 30ms);
    const std::string now = contents();
    ASSERT_EQ(now.substr(0, first.size()), first);
    const std::string rest = now.substr(first.size());
    EXPECT_NE(rest.find("--  not logged: 3 entries, since writing failed\n"), std::string::npos) << rest;
    EXPECT_EQ(rest.substr(rest.find('\n') + 1), linelog::EntryLine(log.at(6), false) + "\n");
    log.stopFile();
    std::filesystem::remove_all(dir);
}

}  // namespace
