/*
 * UTF-16 and UTF-8 helpers for subscription text: a shared notion of white space (Unicode spaces
 * plus U+FEFF), trimming, strict UTF-8 validation, and the text form of a JSON value. The
 * byte-level helpers sequenceAt, codePointAt and lengthFromLead serve isValidUtf8 and trimmedUtf8.
 * trimmedUtf8 expects input that has already passed isValidUtf8.
 */
#include "core/subscription_text.h"

#include <cstring>

namespace tarnel::subtext {

namespace {

// The length of the well-formed sequence at `i`, or 0.
qsizetype sequenceAt(const unsigned char *p, qsizetype i, qsizetype size)
{
    const unsigned char lead = p[i];
    qsizetype length = 0;
    // The lead byte decides the length; only the second byte has lead-specific bounds.
    unsigned char low = 0x80;  // bounds of the second byte, which rule out overlong forms,
    unsigned char high = 0xBF; // surrogates and code points past U+10FFFF
    // Leads 0x80–0xC1 and 0xF5 and above fall to the else branch and are rejected. 0xC0 and 0xC1
    // could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length is checked before any byte past the lead is read, so a sequence cut short at the
    // end gives 0.
    if (size - i < length || p[i + 1] < low || p[i + 1] > high)
        return 0;
    for (qsizetype k = 2; k < length; ++k)
        if ((p[i + k] & 0xC0) != 0x80)
            return 0;
    return length;
}

char32_t codePointAt(const unsigned char *p, qsizetype i, qsizetype length)
{
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // Masks the lead to its payload bits for the given length; for example, length 3 keeps the low
    // four bits. Each continuation byte then adds six bits.
    char32_t c = p[i] & kLeadBits[length];
    for (qsizetype k = 1; k < length; ++k)
        c = c << 6 | (p[i + k] & 0x3F);
    return c;
}

qsizetype lengthFromLead(unsigned char lead)
{
    // Expects a valid lead byte; continuation bytes are never passed here in valid input.
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

} // namespace

bool isSpace(QChar c)
{
    return c.isSpace() || c == QChar(0xFEFF);
}

bool isSpace(char32_t c)
{
    return QChar::isSpace(c) || c == 0xFEFF;
}

QString trim(const QString &text)
{
    return trimmed(text).toString();
}

QStringView trimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Both ends skip spaces and U+FEFF; an all-space text gives an empty view.
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

QString textForm(const nlohmann::ordered_json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Invalid UTF-8 inside the value is replaced during dump instead of throwing.
    return QString::fromStdString(
        value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

bool isValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        // Eight ASCII bytes at a time: most of a subscription is ASCII.
        if (size - i >= 8) {
            quint64 word;
            std::memcpy(&word, p + i, 8);
            // If no byte in the word has its top bit set, all eight are ASCII and can be skipped
            // at once. memcpy avoids an unaligned read.
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        // A 0 from sequenceAt covers a bad lead, a bad continuation byte and a sequence cut short
        // at the end.
        const qsizetype length = sequenceAt(p, i, size);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

QByteArrayView trimmedUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end) {
        // Decodes one whole code point from the front and stops at the first one that is not white
        // space.
        const qsizetype length = lengthFromLead(p[begin]);
        if (!isSpace(codePointAt(p, begin, length)))
            break;
        begin += length;
    }
    while (end > begin) {
        qsizetype start = end - 1;
        // Steps back over continuation bytes to the lead byte of the last code point, then decodes
        // it from there.
        while (start > begin && (p[start] & 0xC0) == 0x80)
            --start;
        if (!isSpace(codePointAt(p, start, end - start)))
            break;
        end = start;
    }
    return bytes.sliced(begin, end - begin);
}

} // namespace tarnel::subtext
