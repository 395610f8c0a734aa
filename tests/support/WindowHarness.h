// The program's seven windows for a window test, with every message box recorded and
// answered by a queue of answers instead of being shown.
#pragma once

#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "shell/Startup.h"
#include "ui/Dialogs.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

class WindowHarness
{
public:
    WindowHarness()
    {
        RS_close();
        ResetSharedState();
        ui::SetBoxResponder([this](const ui::BoxRecord &box) { return respond(box); });
        CreateWindows();
        ShowWindowsAtStart();
    }
    ~WindowHarness()
    {
        DestroyWindows();
        ui::SetBoxResponder({});
        RS_close();
        ResetSharedState();
    }
    WindowHarness(const WindowHarness &) = delete;
    WindowHarness &operator=(const WindowHarness &) = delete;

    // Answers for the coming Yes/No boxes, in order. A Yes/No box with no answer left
    // is answered No and counted as unexpected; OK boxes need no answer.
    void answer(std::initializer_list<ui::Answer> answers)
    {
        m_answers.insert(m_answers.end(), answers.begin(), answers.end());
    }

    const std::vector<ui::BoxRecord> &boxes() const { return m_boxes; }
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const auto &b : m_boxes)
            texts << b.text;
        return texts;
    }
    int unexpected() const { return m_unexpected; }
    std::size_t answersLeft() const { return m_answers.size(); }
    void clearBoxes() { m_boxes.clear(); }

private:
    ui::Answer respond(const ui::BoxRecord &box)
    {
        m_boxes.push_back(box);
        if (box.buttons == ui::Buttons::Ok)
            return ui::Answer::Ok;
        if (m_answers.empty()) {
            ++m_unexpected;
            return ui::Answer::No;
        }
        const ui::Answer a = m_answers.front();
        m_answers.pop_front();
        return a;
    }

    std::vector<ui::BoxRecord> m_boxes;
    std::deque<ui::Answer> m_answers;
    int m_unexpected = 0;
};
