/*
 * Checks script text and converts it to the bytes that may be sent, or explains in words why it
 * may not. ASCII passes straight through; anything higher is decoded as UTF-8, and only dashes
 * survive, as '-'. The table form applies the same check slot by slot, and a separate scan looks
 * for control bytes alone. Both stop at the first offence.
 */
#include "exchange/LineText.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace exchange {

namespace {

bool isDash(uint32_t c)
{
    return (c >= 0x2010 && c <= 0x2014) || c == 0x2212 || c == 0xFE63 || c == 0xFF0D;
}

std::string hexByte(unsigned char b)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// The names of the control bytes, as a terminal's manual gives them.
std::string controlName(unsigned char b)
{
    // Indexed by the byte itself, so the order must stay that of the codes 0x00 to 0x1F. Callers
    // pass only those or 0x7F, which is why the other case can be DEL.
    static constexpr const char *names[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "TAB", "LF",
                                            "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                            "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    const std::string name = b < 0x20 ? names[b] : "DEL";
    const std::string what = b == 0x01 ? "the selection byte " : "the control byte ";
    return what + hexByte(b) + " (" + name + ")";
}

// The code point of the UTF-8 sequence at `text[i]` and its length; nothing when the
// bytes there are not UTF-8 (a Latin-1 byte, a sequence cut short, an overlong form).
std::optional<std::pair<uint32_t, std::size_t>> decode(std::string_view text, std::size_t i)
{
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    uint32_t c = 0;
    // The lead byte gives the length and the top bits of the code point. 0xC0 and 0xC1 are left
    // out because they could only start overlong two-byte forms.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07;
    } else {
        return std::nullopt;
    }
    // Checked before the loop, which would otherwise read past the end of a sequence cut short.
    if (i + n > text.size())
        return std::nullopt;
    for (std::size_t k = 1; k < n; ++k) {
        const auto more = static_cast<unsigned char>(text[i + k]);
        if ((more & 0xC0) != 0x80)
            return std::nullopt;
        // Each continuation byte adds six bits: E2 80 93 goes 0x2, 0x80, 0x2013, the en dash.
        c = (c << 6) | (more & 0x3F);
    }
    // Indexed by sequence length: the smallest code point that needs that many bytes. E0 80 80
    // decodes to 0, below 0x800, and is refused as overlong. Surrogates and values above 0x10FFFF
    // are no valid UTF-8 either.
    constexpr uint32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < lowest[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    return std::pair{c, n};
}

std::string codePoint(uint32_t c)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

}  // namespace

// The backslash is escaped too, so that a literal \r in the text cannot be mistaken for a carriage
// return.
std::string Shown(std::string_view bytes)
{
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (b >= 0x20 && b < 0x7F)
            out += c;
        else
            out += "\\x" + hexByte(b).substr(2);
    }
    return out;
}

// On a refusal `bytes` still holds what was converted before the offending character, so callers
// must test ok() before using it.
LineBytes ForLine(std::string_view text)
{
    LineBytes out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) {
            out.refusal = controlName(b);
            return out;
        }
        if (b < 0x80) {
            out.bytes += static_cast<char>(b);
            ++i;
            continue;
        }
        const auto decoded = decode(text, i);
        if (!decoded) {
            out.refusal = "the byte " + hexByte(b) + ", which is not UTF-8 text";
            return out;
        }
        const auto [c, n] = *decoded;
        if (!isDash(c)) {
            out.refusal = "the character \"" + std::string(text.substr(i, n)) + "\" (" + codePoint(c) +
                          "), which cannot go on the line";
            return out;
        }
        // One byte replaces the whole sequence, so the result can be shorter than the text; `i`
        // advances by the length decoded.
        out.bytes += '-';
        i += n;
    }
    return out;
}

// A refusal leaves the slots before the refused one filled in `table`; it is a partial set and not
// for sending.
LineTable ForLine(const macro::Table &set)
{
    LineTable out;
    for (int n = 0; n < macro::SlotCount; ++n) {
        LineBytes line = ForLine(set[n]);
        if (!line.ok()) {
            out.refusal = "macro " + std::to_string(n) + " holds " + line.refusal;
            out.slot = n;
            return out;
        }
        out.table.set(n, line.bytes);
    }
    return out;
}

// Looks at single bytes without decoding: bytes of 0x80 and above pass here.
std::string ControlByteIn(const macro::Table &set)
{
    for (int n = 0; n < macro::SlotCount; ++n)
        for (const char c : set[n])
            if (const auto b = static_cast<unsigned char>(c); b < 0x20 || b == 0x7F)
                return "macro " + std::to_string(n) + " holds " + controlName(b);
    return {};
}

}  // namespace exchange
