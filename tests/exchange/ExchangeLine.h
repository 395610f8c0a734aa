// A simulated line opened as the program opens COM1, with the shared state as it is at
// program start, and a stand-in for the windows that records the link questions and
// answers each one No (so that a failure never closes the port unasked).
#pragma once

#include "exchange/Scan.h"
#include "link/LinkWindows.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "support/SimLineCore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class QuestionLog final : public LinkWindows
{
public:
    void setStatusPanel(int, int, const std::string &) override {}
    bool askError(const std::string &text) override
    {
        questions.push_back(text);
        return false;
    }
    void warn(const std::string &text) override { questions.push_back(text); }
    void addReportLine(const std::string &) override {}
    void setAxisCaption(const std::string &) override {}
    int axisSelectorItem() const override { return ActiveAxis - 1; }
    void setAxisSelectorItem(int) override {}
    void stopPolls() override {}
    void showStartScreen() override {}

    std::vector<std::string> questions;
};

class ExchangeLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetSharedState();
        InstallLinkWindows(&windows);
    }
    void TearDown() override
    {
        line.reset();
        InstallLinkWindows(nullptr);
        ResetSharedState();
    }
    // Starts the simulator with `axes` on the line and opens it.
    SimLine &open(std::vector<int> axes)
    {
        line = std::make_unique<SimLine>(std::move(axes));
        EXPECT_TRUE(line->open());
        return *line;
    }

    // One controller, axis 1, found as START finds it; the log starts empty.
    SimLine &connectOne()
    {
        SimLine &sim = open({1});
        EXPECT_EQ(exchange::Scan(ProgramLine(), exchange::StartScanPlan(0, 1, 0)).found, std::vector<uint8_t>{1});
        sim->clearLog();
        return sim;
    }

    QuestionLog windows;
    std::unique_ptr<SimLine> line;
};
