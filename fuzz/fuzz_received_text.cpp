// The editor's received-text splitter on arbitrary bytes: no crash, no line longer
// than the editor's line buffer, and every byte before the first NUL accounted for.
#include "core/ReceivedText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const auto lines = ReceivedTextLines(bytes);
    const std::string_view upToNul = bytes.substr(0, bytes.find('\0'));
    std::size_t shown = 0;
    for (const std::string &line : lines) {
        if (line.size() < 2 || line.size() > 2 + ReceivedLineChars)
            std::abort();
        if (line.compare(0, 2, "> ") != 0 && line.compare(0, 2, ">>") != 0)
            std::abort();
        if (line.find('\n') != std::string::npos || line.find('\0') != std::string::npos)
            std::abort();
        shown += line.size() - 2;
    }
    // Each line end consumes one LF; at most one trailing character can be dropped.
    std::size_t lfs = 0;
    for (char c : upToNul)
        lfs += c == '\n';
    if (shown + lfs > upToNul.size() || shown + lfs + 1 < upToNul.size())
        std::abort();
    return 0;
}
