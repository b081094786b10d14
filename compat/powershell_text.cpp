/*
 * Decodes the Base64 UTF-16LE form of a PowerShell command into UTF-8, matches text against
 * templates with single-quoted holes, and splits Windows command lines. decodeEncodedCommand runs
 * decodeBase64, joins the little-endian code units, pairs surrogates and writes each code point
 * through appendUtf8. matchTemplate walks the pattern and the text together and uses quoteAt to
 * find where each quoted content ends.
 */
#include "compat/powershell_text.h"

#include <cstdint>

namespace tarnel::compat {

namespace {

// Strict standard-alphabet Base64: the length must be a multiple of 4 and '=' may only end the
// last group. Whitespace and URL-safe characters give nullopt. Empty text gives an empty vector.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        int padding = 0;
        // Padding counts only in the final group. "QQ==" has padding 2 and yields the single byte
        // 0x41, while "QQ=A" fails because value('=') is -1.
        if (i + 4 == text.size() && text[i + 3] == '=')
            padding = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t group = 0;
        for (size_t j = 0; j < 4; ++j) {
            int v = 0;
            // Padded positions are not checked and add zero bits, so the group still fills 24 bits
            // before its bytes are taken from the top.
            if (j < 4 - static_cast<size_t>(padding) && (v = value(text[i + j])) < 0)
                return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(v);
        }
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2)
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1)
            bytes.push_back(static_cast<std::uint8_t>(group));
    }
    return bytes;
}

// Writes one code point as 1 to 4 UTF-8 bytes chosen by range; for example, U+00E9 becomes 0xC3
// 0xA9. Callers never pass more than 0x10FFFF.
void appendUtf8(std::string &out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The length of the PowerShell quote character at `at`, 0 when there is none. Like the
// apostrophe, U+2018 to U+201B open and close single-quoted strings.
size_t quoteAt(std::string_view text, size_t at)
{
    if (at < text.size() && text[at] == '\'')
        return 1;
    // U+2018 to U+201B are the bytes E2 80 98 to E2 80 9B in UTF-8. The check at + 2 < size keeps
    // all three bytes inside the text.
    if (at + 2 < text.size() && text[at] == '\xE2' && text[at + 1] == '\x80' &&
        text[at + 2] >= '\x98' && text[at + 2] <= '\x9B')
        return 3;
    return 0;
}

} // namespace

std::optional<std::string> decodeEncodedCommand(std::string_view base64)
{
    const auto bytes = decodeBase64(base64);
    if (!bytes || bytes->size() % 2 != 0)
        return std::nullopt;
    std::string text;
    for (size_t i = 0; i < bytes->size(); i += 2) {
        // The low byte comes first, so the bytes 41 00 give 'A'.
        std::uint32_t unit = (*bytes)[i] | ((*bytes)[i + 1] << 8);
        // A high surrogate followed by a low one combines. D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = U+1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes->size()) {
            const std::uint32_t low = (*bytes)[i + 2] | ((*bytes)[i + 3] << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A lone high or low surrogate becomes U+FFFD.
        if (unit >= 0xD800 && unit <= 0xDFFF)
            unit = 0xFFFD;
        appendUtf8(text, unit);
    }
    return text;
}

std::optional<std::vector<std::string>> matchTemplate(std::string_view text,
                                                      std::string_view pattern)
{
    std::vector<std::string> quoted;
    size_t t = 0;
    for (size_t p = 0; p < pattern.size(); ++p) {
        // Literal pattern characters must equal the text byte for byte.
        if (pattern[p] != kQuoted) {
            if (t >= text.size() || text[t] != pattern[p])
                return std::nullopt;
            ++t;
            continue;
        }
        // The content runs to the first quote that is not doubled; the template's own closing
        // apostrophe follows it. Two quotes in a row stand for the second one.
        std::string content;
        // The loop stops on a single quote without consuming it, so the pattern's next literal is
        // compared against that quote. An unterminated string runs to the end of the text, and the
        // next literal then fails.
        while (t < text.size()) {
            if (const size_t first = quoteAt(text, t)) {
                const size_t second = quoteAt(text, t + first);
                if (second == 0)
                    break;
                // A doubled pair keeps only its second quote, in that quote's own encoding: it''s
                // yields it's.
                content.append(text.substr(t + first, second));
                t += first + second;
                continue;
            }
            content += text[t++];
        }
        quoted.push_back(std::move(content));
    }
    // Text left over after the whole pattern means no match.
    if (t != text.size())
        return std::nullopt;
    return quoted;
}

// Double quotes switch grouping on and off and are dropped. Spaces and tabs outside quotes split
// words. started lets "" give an empty word, while runs of blanks give none. Backslashes are
// ordinary characters here: a "b c" "" gives a, b c and an empty word.
std::vector<std::string> splitCommandLine(std::string_view line)
{
    std::vector<std::string> words;
    std::string word;
    bool inQuotes = false;
    bool started = false;
    for (const char c : line) {
        if (c == '"') {
            inQuotes = !inQuotes;
            started = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (started)
                words.push_back(std::move(word));
            word.clear();
            started = false;
        } else {
            word += c;
            started = true;
        }
    }
    if (started)
        words.push_back(std::move(word));
    return words;
}

} // namespace tarnel::compat
