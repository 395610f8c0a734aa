#include "exchange/PortSettings.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace exchange {

namespace {

// --- characters: the file is UTF-8, Qt's strings UTF-16 ------------------------------

// Decodes UTF-8; a byte that starts no valid sequence becomes U+FFFD, as Qt's decoder does.
void appendUtf8(std::u16string &out, std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const int extra = b < 0x80                ? 0
                          : b >= 0xC2 && b < 0xE0 ? 1
                          : b >= 0xE0 && b < 0xF0 ? 2
                          : b >= 0xF0 && b < 0xF5 ? 3
                                                  : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
        bool valid = extra >= 0 && i + extra < bytes.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (!valid || c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
}

// Encodes UTF-16 as UTF-8; a lone surrogate becomes '?', as QString::toStdString makes it.
std::string toUtf8(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = '?';
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The blanks QString::trimmed removes: ASCII white space, NEL and Unicode's separators.
bool isSpace(char16_t c)
{
    return c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u16string_view trimmed(std::u16string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// --- the file's lines ----------------------------------------------------------------

struct IniLine {
    std::string_view text;
    std::size_t equals = std::string_view::npos;  // the first '=' outside quotes
};

// The next line as Qt cuts them: a quoted part and a backslash-escaped line end continue
// it; an unquoted ';' ends it (a comment follows), and a line that starts with ';' is a
// comment. Leading blanks are skipped. False at the end of the text.
bool nextLine(std::string_view data, std::size_t &pos, IniLine &line)
{
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t start = pos;
    while (start < data.size() && space(data[start]))
        ++start;
    bool inQuotes = false;
    line.equals = std::string_view::npos;
    std::size_t i = start;
    while (i < data.size()) {
        const char c = data[i++];
        if (c == '=') {
            if (!inQuotes && line.equals == std::string_view::npos)
                line.equals = i - 1 - start;
        } else if (c == '\n' || c == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < data.size()) {
                const char escaped = data[i++];
                if (i < data.size() && ((escaped == '\n' && data[i] == '\r') || (escaped == '\r' && data[i] == '\n')))
                    ++i;
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';') {
            if (i == start + 1) {
                while (i < data.size() && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < data.size() && space(data[i]))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    pos = i;
    line.text = data.substr(start, i - start);
    return !line.text.empty();
}

// A key or section name: "\" is the group separator '/', %XX and %UXXXX are characters.
std::u16string unescapedKey(std::string_view key)
{
    std::u16string out;
    for (std::size_t i = 0; i < key.size();) {
        if (key[i] == '\\') {
            out += u'/';
            ++i;
            continue;
        }
        if (key[i] == '%' && i + 1 < key.size()) {
            const std::size_t first = i + (key[i + 1] == 'U' ? 2 : 1);
            const std::size_t digits = key[i + 1] == 'U' ? 4 : 2;
            int value = first + digits <= key.size() ? 0 : -1;
            for (std::size_t k = 0; value >= 0 && k < digits; ++k)
                value = hexDigit(key[first + k]) < 0 ? -1 : value * 16 + hexDigit(key[first + k]);
            if (value >= 0) {
                out += static_cast<char16_t>(value);
                i = first + digits;
                continue;
            }
        }
        std::size_t end = i + 1;
        while (end < key.size() && key[end] != '%' && key[end] != '\\')
            ++end;
        appendUtf8(out, key.substr(i, end - i));
        i = end;
    }
    return out;
}

// --- a value ---------------------------------------------------------------------------

void chopBlanks(std::u16string &text, std::size_t limit)
{
    while (text.size() > limit && (text.back() == u' ' || text.back() == u'\t'))
        text.pop_back();
}

// `\x` and octal escapes: as many digits as follow, kept to one UTF-16 unit.
std::size_t numericEscape(std::string_view raw, std::size_t i, int base, std::u16string &out)
{
    unsigned value = 0;
    for (; i < raw.size(); ++i) {
        const int digit = hexDigit(raw[i]);
        if (digit < 0 || digit >= base)
            break;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    out += static_cast<char16_t>(value & 0xFFFF);
    return i;
}

struct RawValue {
    std::u16string text;
    bool list = false;  // an unquoted comma made it a list of texts
};

RawValue unescapedValue(std::string_view raw)
{
    static constexpr std::string_view Letters = "abfnrtv\"?'\\", Meanings = "\a\b\f\n\r\t\v\"?'\\";
    RawValue value;
    bool inQuotes = false, quoted = false, skipBlanks = true;
    std::size_t chopLimit = 0;
    for (std::size_t i = 0; i < raw.size();) {
        if (skipBlanks) {
            while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t'))
                ++i;
            skipBlanks = false;
            chopLimit = value.text.size();
            continue;
        }
        const char c = raw[i];
        if (c == '\\') {
            if (++i >= raw.size())
                return value;  // a backslash that ends the value keeps the blanks before it
            const char e = raw[i++];
            if (const auto k = Letters.find(e); k != std::string_view::npos) {
                value.text += static_cast<char16_t>(Meanings[k]);
            } else if (e == 'x' && i < raw.size() && hexDigit(raw[i]) >= 0) {
                i = numericEscape(raw, i, 16, value.text);
            } else if (e >= '0' && e <= '7') {
                i = numericEscape(raw, i - 1, 8, value.text);
            } else if ((e == '\n' || e == '\r') && i < raw.size() && (raw[i] == '\n' || raw[i] == '\r') &&
                       raw[i] != e) {
                ++i;
            }
            chopLimit = value.text.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            skipBlanks = !inQuotes;
        } else if (c == ',' && !inQuotes) {
            // Only whether it is a list matters here: a list is never a port's name.
            value.list = true;
            value.text.clear();
            quoted = false;
            ++i;
            skipBlanks = true;
        } else {
            std::size_t end = i + 1;
            while (end < raw.size() && raw[end] != '\\' && raw[end] != '"' && raw[end] != ',')
                ++end;
            appendUtf8(value.text, raw.substr(i, end - i));
            i = end;
        }
    }
    if (!quoted)
        chopBlanks(value.text, chopLimit);
    return value;
}

// What the program's settings take as a text: a plain value, "@@…" for one starting
// with '@', "@String(…)"; a list or another typed value ("@ByteArray(…)") is none.
std::optional<std::u16string> asText(RawValue value)
{
    const std::u16string &s = value.text;
    if (value.list)
        return std::nullopt;
    if (s.starts_with(u'@')) {
        if (s.ends_with(u')')) {
            if (s.starts_with(u"@String("))
                return s.substr(8, s.size() - 9);
            for (const std::u16string_view typed :
                 {u"@ByteArray(", u"@Variant(", u"@DateTime(", u"@Rect(", u"@Size(", u"@Point(", u"@Invalid()"})
                if (s.starts_with(typed))
                    return std::nullopt;
        }
        if (s.starts_with(u"@@"))
            return s.substr(1);
    }
    return s;
}

bool caseInsensitiveEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view asciiTrimmed(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// "[name]" gives the group prefix "name/" ("" for [General]); false when the line has
// no ']' (Qt then refuses the file).
bool sectionPrefix(std::string_view line, std::u16string &prefix)
{
    const auto close = line.find(']');
    const std::string_view name = asciiTrimmed(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
    if (caseInsensitiveEqual(name, "general"))
        prefix.clear();
    else if (caseInsensitiveEqual(name, "%general"))
        prefix = unescapedKey(name.substr(1)) + u'/';
    else
        prefix = unescapedKey(name) + u'/';
    return close != std::string_view::npos;
}

}  // namespace

PortTable PortAssignments(std::string_view ini)
{
    if (ini.starts_with("\xEF\xBB\xBF"))
        ini.remove_prefix(3);
    // Each section's assignments by its group prefix ("" for [General]); a section that
    // comes twice is one, its later assignments counting.
    std::map<std::u16string, std::vector<std::pair<std::u16string, RawValue>>> sections;
    std::u16string prefix;
    sections[prefix];
    std::size_t pos = 0;
    for (IniLine line; nextLine(ini, pos, line);) {
        if (line.text.starts_with('[')) {
            if (!sectionPrefix(line.text, prefix))
                return {};
            sections[prefix];
            continue;
        }
        if (line.equals == std::string_view::npos)
            continue;
        std::string_view key = line.text.substr(0, line.equals);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.remove_suffix(1);
        sections[prefix].emplace_back(prefix + unescapedKey(key), unescapedValue(line.text.substr(line.equals + 1)));
    }
    // Qt reads a section when a key is first looked up in it: the section whose group
    // is the greatest that sorts at or before the key, if the key lies in that group.
    // So "ports\COM1=" under [General] is never seen by the program, and neither is the
    // [ports] section behind a group such as [ports%2FA] that sorts between.
    std::map<std::u16string, RawValue> values;
    PortTable table;
    for (int n = 1; n <= PortCount; ++n) {
        const std::string ascii = "ports/COM" + std::to_string(n);
        const std::u16string key(ascii.begin(), ascii.end());
        if (auto section = sections.upper_bound(key); section != sections.begin()) {
            --section;
            if (!section->first.empty() && key.starts_with(section->first)) {
                for (auto &[name, value] : section->second)
                    values[name] = std::move(value);
                sections.erase(section);
            }
        }
        const auto found = values.find(key);
        if (found == values.end())
            continue;
        if (const auto text = asText(found->second))
            table[static_cast<std::size_t>(n)] = toUtf8(trimmed(*text));
    }
    return table;
}

std::string SettingsFilePath()
{
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return std::string(config) + "/Veltra/veltra.conf";
    if (const char *home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.config/Veltra/veltra.conf";
    return {};
}

}  // namespace exchange
