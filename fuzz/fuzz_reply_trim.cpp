// TrimReply on arbitrary reply texts: no crash, and it only ever removes characters.
#include "link/ReplyTrim.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string in(reinterpret_cast<const char *>(data), size);
    const std::string out = TrimReply(in);
    if (out.size() > in.size())
        std::abort();
    // The trim deletes '+' signs and zeros only; every other character survives in order.
    std::size_t i = 0;
    for (char c : out) {
        while (i < in.size() && in[i] != c) {
            if (in[i] != '+' && in[i] != '0')
                std::abort();
            ++i;
        }
        if (i == in.size())
            std::abort();
        ++i;
    }
    for (; i < in.size(); ++i)
        if (in[i] != '+' && in[i] != '0')
            std::abort();
    if (out.find('+') != std::string::npos)
        std::abort();
    return 0;
}
