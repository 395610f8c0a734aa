/*
 * Reads and writes the stored settings and macros of the axes as a line-based text file. After a
 * header line, an "axis N" line opens a block, and the "set" and "macro" lines below it belong to
 * that axis until the next one. Loading reads the whole file into a string, parses it strictly and
 * stops at the first bad line. Saving builds the whole text first and then replaces the file in
 * one step, so the writer and the parser must agree on the format.
 */
#include "sim/Memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sim {
namespace {

constexpr const char *Header = "veltra-sim memory 1";
// 1 MiB. loadMemory reads up to one byte more than this, which is how it tells a file that just
// fits from one that is too large.
constexpr std::size_t MaxFileSize = 1 << 20;

// Macro texts may hold any byte but CR; control bytes, bytes above 0x7E and the
// backslash are written as \xNN so that a line stays a line.
std::string escape(const std::string &s)
{
    std::string out;
    // The unsigned type matters: as a signed char, a byte such as 0xE9 would be negative and print
    // as more than two hex digits. A tab becomes \x09, four characters plus the terminator in buf.
    for (unsigned char c : s) {
        if (c < 0x20 || c > 0x7E || c == '\\') {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Reverses escape. A backslash must be followed by x and two hex digits, in either case; otherwise
// the result is false and out holds only the part before it.
bool unescape(std::string_view s, std::string &out)
{
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (s.size() - i < 4 || s[i + 1] != 'x')
            return false;
        unsigned v = 0;
        auto r = std::from_chars(s.data() + i + 2, s.data() + i + 4, v, 16);
        // Both digits must be used up: "\x4G" converts the 4 but stops early and is refused.
        if (r.ec != std::errc() || r.ptr != s.data() + i + 4)
            return false;
        out += static_cast<char>(v);
        i += 3;
    }
    return true;
}

// Takes the whole string or nothing: "", "+5", " 5" and "12x" all give false.
bool toLong(std::string_view s, long &v)
{
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool parse(const std::string &text, Memory &out, std::string &problem)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Points into the map. Elements of a std::map stay where they are when others are added, so
    // the pointer holds until the next axis line changes it.
    StoredAxis *axis = nullptr;
    auto fail = [&](const std::string &why) {
        problem = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (number == 1) {
            if (line != Header)
                return fail("not a veltra-sim memory file");
            continue;
        }
        if (line.empty())
            continue;
        std::string_view l(line);
        auto space = l.find(' ');
        std::string_view word = l.substr(0, space);
        std::string_view rest = space == std::string_view::npos ? "" : l.substr(space + 1);
        if (word == "axis") {
            long n;
            if (!toLong(rest, n) || n < 1 || n > MaxAxis)
                return fail("bad axis number");
            // Tested before the [] below, which would create the entry and make every axis look
            // like a duplicate.
            if (out.count(static_cast<int>(n)))
                return fail("axis given twice");
            axis = &out[static_cast<int>(n)];
            continue;
        }
        if (!axis)
            return fail("entry before the first axis");
        auto sp = rest.find(' ');
        std::string_view key = rest.substr(0, sp);
        std::string_view value = sp == std::string_view::npos ? "" : rest.substr(sp + 1);
        if (word == "set") {
            long v;
            if (!toLong(value, v) || v < -2147483648L || v > 2147483647L)
                return fail("bad value");
            Settings &s = axis->settings;
            // A known key with a value below its row's minimum does not match here, falls through
            // the LN and LH tests and ends as "bad setting". The file is refused, not adjusted.
            if (const auto i = findSetting(&SettingRow::key, key); i && v >= SettingTable[*i].minimum)
                s.values[*i] = v;
            else if (key == "LN" && (v == 0 || v == 1))
                s.limitsOn = v == 1;
            else if (key == "LH" && (v == 0 || v == 1))
                s.limitsHigh = v == 1;
            else
                return fail("bad setting");
        } else if (word == "macro") {
            long n;
            std::string t;
            if (!toLong(key, n) || n < 0 || n >= MacroCount)
                return fail("bad macro number");
            // The length limit applies to the decoded text, so 127 characters may take up to 508
            // in the file.
            if (!unescape(value, t) || t.size() > MacroMax || t.find('\r') != std::string::npos)
                return fail("bad macro text");
            axis->macros[static_cast<std::size_t>(n)] = t;
        } else {
            return fail("unknown entry");
        }
    }
    if (number == 0)
        return fail("empty file");
    return true;
}

}  // namespace

bool loadMemory(const std::string &path, Memory &out, std::string &problem)
{
    out.clear();
    struct stat st {};
    // Only a file that does not exist counts as empty. After any other stat failure st is still
    // zeroed, so the regular-file test below refuses it.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT)
        return true;
    std::ifstream f(path, std::ios::binary);
    if (!f || !S_ISREG(st.st_mode)) {
        problem = path + ": cannot be read";
        return false;
    }
    std::string text;
    text.resize(MaxFileSize + 1);
    f.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(f.gcount()));
    if (text.size() > MaxFileSize) {
        problem = path + ": too large for a memory file";
        return false;
    }
    if (!parse(text, out, problem)) {
        problem = path + ": " + problem;
        out.clear();
        return false;
    }
    return true;
}

bool saveMemory(const std::string &path, const Memory &memory, std::string &problem)
{
    std::ostringstream o;
    o << Header << "\n";
    for (const auto &[n, a] : memory) {
        const Settings &s = a.settings;
        o << "axis " << n << "\n";
        for (std::size_t i = 0; i < SettingCount; ++i)
            o << "set " << SettingTable[i].key << " " << s.values[i] << "\n";
        o << "set LN " << (s.limitsOn ? 1 : 0) << "\nset LH " << (s.limitsHigh ? 1 : 0) << "\n";
        // Empty macros are left out, and loading gives them back as the empty strings of a new
        // StoredAxis.
        for (int m = 0; m < MacroCount; ++m)
            if (!a.macros[static_cast<std::size_t>(m)].empty())
                o << "macro " << m << " " << escape(a.macros[static_cast<std::size_t>(m)]) << "\n";
    }
    const std::string text = o.str();
    // The temporary file lies beside the target because rename cannot cross file systems.
    const std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        problem = tmp + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += static_cast<std::size_t>(w);
    }
    // The data is forced to disk before the rename gives it the real name. errno is kept at once,
    // since close may change it.
    bool ok = done == text.size() && ::fsync(fd) == 0;
    int err = errno;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        // With ok true it was the rename that failed, so its errno replaces the earlier one.
        if (ok)
            err = errno;
        problem = path + ": " + std::strerror(err);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace sim
