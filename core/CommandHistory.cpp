/*
 * A ring where one index serves both storing and browsing: enter advances it only when not
 * browsing, while up and down move it and set m_browsing, so the next stored command overwrites
 * the slot they reached.
 */
#include "core/CommandHistory.h"

#include <algorithm>

bool SortsAfterBlank(std::string_view text)
{
    constexpr std::string_view blank = " ";
    return std::lexicographical_compare(blank.begin(), blank.end(), text.begin(), text.end(), [](char a, char b) {
        return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
    });
}

bool CommandHistory::enter(std::string_view text)
{
    if (!SortsAfterBlank(text))
        return false;
    if (!m_browsing)
        m_index = (m_index + 1) % Slots;
    else if (m_index < 0)
        m_index = 0;  // Up before the first store: the command still needs a slot
    m_slots[static_cast<std::size_t>(m_index)] = std::string(text.substr(0, SlotChars));
    m_browsing = false;
    return true;
}

void CommandHistory::up()
{
    if (m_browsing && m_index >= 0)
        m_index = m_index == 0 ? Slots - 1 : m_index - 1;
    m_browsing = true;
}

void CommandHistory::down()
{
    m_browsing = true;
    m_index = (m_index + 1) % Slots;
}

const std::string &CommandHistory::entryBefore(int k) const
{
    static const std::string none;
    if (m_index < 0)
        return none;
    // The remainder keeps its sign, hence the second one: index 2 with k = 5 gives -3, then 27.
    return m_slots[static_cast<std::size_t>(((m_index - k) % Slots + Slots) % Slots)];
}
