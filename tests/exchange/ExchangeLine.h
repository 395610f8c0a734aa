// A simulated line on a Line of the test's own (`link`), opened as the program opens
// COM1, and a stand-in for the windows that records the link questions and answers each
// one No (so that a failure never closes the port unasked).
#pragma once

#include "exchange/Scan.h"
#include "exchange/Session.h"
#include "link/Line.h"
#include "link/LinkWindows.h"
#include "support/SimLineCore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class QuestionLog final : public LinkWindows
{
public:
    explicit QuestionLog(const Line &line) : m_line(line) {}

    void setStatusPanel(int, int, const std::string &) override {}
    bool askError(const std::string &text) override
    {
        questions.push_back(text);
        return false;
    }
    void warn(const std::string &text) override { questions.push_back(text); }
    void addReportLine(const std::string &) override {}
    void setAxisCaption(const std::string &) override {}
    int axisSelectorItem() const override { return m_line.activeAxis - 1; }
    void setAxisSelectorItem(int) override {}
    void stopPolls() override {}
    void showStartScreen() override {}

    std::vector<std::string> questions;

private:
    const Line &m_line;
};

class ExchangeLine : public ::testing::Test
{
protected:
    void SetUp() override { link.installWindows(&windows); }
    void TearDown() override
    {
        link.close();
        line.reset();
        link.installWindows(nullptr);
    }
    // Starts the simulator with `axes` on the line and opens it.
    SimControllers &open(std::vector<int> axes)
    {
        line = std::make_unique<SimControllers>(std::move(axes));
        exchange::PortChoice port;
        port.number = 1;
        port.path = line->server().slavePath();
        EXPECT_TRUE(exchange::OpenPort(link, port).ok());
        return *line;
    }

    // One controller, axis 1, found as START finds it; the log starts empty.
    SimControllers &connectOne()
    {
        SimControllers &sim = open({1});
        EXPECT_EQ(
            exchange::Scan(link, exchange::StartScanPlan(exchange::SearchKind::SingleAxis, 1, Preset::None)).found,
            std::vector<uint8_t>{1});
        sim->clearLog();
        return sim;
    }

    Line link;
    QuestionLog windows{link};
    std::unique_ptr<SimControllers> line;
};
