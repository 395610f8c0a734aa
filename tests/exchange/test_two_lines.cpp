// Two lines in one process, each with its own simulator, driven from two threads: each
// line's bytes are what the same work on one line alone puts there, a failure on one
// leaves the other running, and closing one does not disturb the other's copy. A line
// is used by one thread at a time (LineClaim).
#include "exchange/MacroCopy.h"
#include "exchange/MacroListing.h"
#include "exchange/Scan.h"
#include "exchange/Session.h"
#include "link/Line.h"
#include "link/UnattendedWindows.h"
#include "sim/SimServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A line of its own on a simulator of its own, answered without a person, with a tap
// that keeps every byte sent.
struct OwnLine {
    explicit OwnLine(std::vector<int> axes) : server(options(std::move(axes)))
    {
        std::string error;
        if (!server.start(&error))
            throw std::runtime_error("simulator did not start: " + error);
        line.installWindows(&windows);
        line.setTap([this](LineDirection direction, std::string_view bytes) {
            if (direction == LineDirection::Sent)
                sent += bytes;
        });
    }
    ~OwnLine()
    {
        line.close();
        line.installWindows(nullptr);
    }

    exchange::PortOpen open()
    {
        exchange::PortChoice choice;
        choice.number = 1;
        choice.path = server.slavePath();
        return exchange::OpenPort(line, choice);
    }

    static sim::Options options(std::vector<int> axes)
    {
        sim::Options o;
        o.axes = std::move(axes);
        o.pacing = false;
        return o;
    }

    sim::Server server;
    Line line;
    UnattendedWindows windows{line};
    std::string sent;  // written only by the thread that works on the line
};

macro::Table sixMacros()
{
    macro::Table set;
    for (int n = 1; n <= 6; ++n)
        set.set(n, "MR" + std::to_string(100 * n));
    return set;
}

// The work each line does: START's search of axes 4 to 1, a verified copy into the
// lowest axis found, and its listing read back.
struct Work {
    exchange::ScanOutcome scan;
    exchange::CopyOutcome copy;
    exchange::Listing listing;
};

Work doWork(Line &line)
{
    Work w;
    w.scan = exchange::ScanAsStart(line, 4, 1, Preset::None);
    w.copy = exchange::CopyMacros(line, sixMacros(), {false, true});
    w.listing = exchange::ReadListing(line, exchange::ListingReader::File);
    return w;
}

TEST(TwoLines, EachLinesBytesAreThoseOfTheLineAlone)
{
    // The same work on one line alone: what the two lines must each show.
    OwnLine alone({2, 3});
    alone.line.setReplyTimeout(100);
    ASSERT_TRUE(alone.open().ok());
    const Work reference = doWork(alone.line);
    ASSERT_EQ(reference.scan.found, (std::vector<uint8_t>{3, 2}));
    ASSERT_TRUE(reference.copy.good());

    OwnLine a({2, 3}), b({2, 3});
    for (OwnLine *l : {&a, &b}) {
        l->line.setReplyTimeout(100);
        ASSERT_TRUE(l->open().ok());
    }
    Work workA, workB;
    std::thread ta([&] { workA = doWork(a.line); });
    std::thread tb([&] { workB = doWork(b.line); });
    ta.join();
    tb.join();
    for (OwnLine *l : {&alone, &a, &b})
        ASSERT_TRUE(l->server.waitIdle(3000));
    for (const auto &[l, w] : {std::pair{&a, &workA}, std::pair{&b, &workB}}) {
        EXPECT_EQ(w->scan.found, reference.scan.found);
        EXPECT_TRUE(w->copy.good());
        EXPECT_EQ(w->listing.table, reference.listing.table);
        // Every byte sent, and the controller's side of it. (What comes back may be read
        // or discarded unread by the same exchange as timing has it, so the bytes
        // received are compared through what the exchanges made of them.)
        EXPECT_EQ(l->sent, alone.sent);
        EXPECT_EQ(l->server.received(), alone.server.received());
        EXPECT_EQ(l->line.activeAxis, 2);
        EXPECT_EQ(l->windows.linkErrorCode(), 0);
    }
    EXPECT_EQ(a.server.commands(2), alone.server.commands(2));
    EXPECT_EQ(b.server.commands(2), alone.server.commands(2));
}

TEST(TwoLines, ALinkErrorOnOneLeavesTheOtherRunning)
{
    OwnLine a({1}), b({1});
    ASSERT_TRUE(a.open().ok());
    ASSERT_TRUE(b.open().ok());
    ASSERT_EQ(exchange::ScanAsStart(a.line, 0, 1, Preset::None).found, std::vector<uint8_t>{1});
    ASSERT_EQ(exchange::ScanAsStart(b.line, 0, 1, Preset::None).found, std::vector<uint8_t>{1});

    exchange::CopyOutcome copy;
    std::thread copying([&] { copy = exchange::CopyMacros(a.line, sixMacros(), {false, true}); });
    // Line b loses its controller while line a copies: b's queries fail, as a link error
    // of b alone.
    std::this_thread::sleep_for(200ms);
    b.server.stop();
    exchange::CommandResult tp;
    std::thread polling([&] { tp = exchange::RunCommand(b.line, "TP"); });
    polling.join();
    copying.join();

    EXPECT_EQ(tp.outcome.code, exchange::OutcomeCode::LineFailed);
    EXPECT_NE(b.windows.linkErrorCode(), 0);
    EXPECT_TRUE(copy.good());
    EXPECT_EQ(a.windows.linkErrorCode(), 0);
    EXPECT_EQ(a.line.comOpen, 1);
    EXPECT_EQ(exchange::RunCommand(a.line, "TB").reply, "B:0001");
}

TEST(TwoLines, ClosingOneWhileTheOtherCopies)
{
    OwnLine a({1}), b({1});
    ASSERT_TRUE(a.open().ok());
    ASSERT_TRUE(b.open().ok());
    ASSERT_EQ(exchange::ScanAsStart(a.line, 0, 1, Preset::None).found, std::vector<uint8_t>{1});

    std::atomic<int> slotsDone{0};
    exchange::CopyEvents events;
    events.slotDone = [&](int) { ++slotsDone; };
    exchange::CopyOutcome copy;
    std::thread copying([&] { copy = exchange::CopyMacros(a.line, sixMacros(), {false, true}, events); });
    while (slotsDone < 2)
        std::this_thread::sleep_for(1ms);
    std::thread closing([&] { b.line.close(); });
    closing.join();
    copying.join();

    EXPECT_EQ(b.line.comOpen, 0);
    EXPECT_EQ(b.line.portHandle(), -1);
    EXPECT_TRUE(copy.good());
    const macro::Table expected = sixMacros();
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(a.server.macro(1, n), expected[n]) << "macro " << n;
}

TEST(LineClaim, ASecondThreadWaitsOrIsRefusedAndTheOwnerMayClaimAgain)
{
    Line line;
    std::atomic<bool> held{false}, release{false};
    std::thread owner([&] {
        const LineClaim first(line);
        const LineClaim again(line);  // an exchange inside another on the same thread
        EXPECT_TRUE(again.owned());
        held = true;
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    while (!held)
        std::this_thread::sleep_for(1ms);

    EXPECT_FALSE(LineClaim(line, LineClaim::Mode::Refuse).owned());
    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        const LineClaim claim(line, LineClaim::Mode::Wait);
        waited = claim.owned() && release;
    });
    std::this_thread::sleep_for(50ms);
    release = true;
    waiter.join();
    owner.join();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(LineClaim(line, LineClaim::Mode::Refuse).owned());
}

}  // namespace
