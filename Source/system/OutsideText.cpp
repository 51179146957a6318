/*
 * Turns bytes and text from outside the program into strings and numbers without trusting their
 * form. Lines are gathered as raw bytes and checked as UTF-8 only once whole, since a character
 * may span several bytes; a line that fails is reported as nothing rather than repaired. The
 * number readers take text already decoded and bring oversized values or exponents within bounds
 * instead of overflowing.
 */
#include "OutsideText.h"

#include <utf8proc.h>

#include <cctype>
#include <limits>
#include <string>

namespace outsideText
{
bool isWellFormed (const char* data, size_t size)
{
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*> (data);
    auto left = (utf8proc_ssize_t)size;
    while (left > 0)
    {
        // Plain ASCII, the common case, without a call.
        if (*p < 0x80)
        {
            // A NUL would end a juce::String early, so the text would no longer match its bytes.
            if (*p == 0)
                return false;
            ++p;
            --left;
            continue;
        }
        // utf8proc takes only the shortest form of a code point, and none of the surrogates.
        utf8proc_int32_t codePoint = -1;
        // Given the bytes left, it also refuses a sequence cut off by the end of the data.
        const auto used = utf8proc_iterate (p, left, &codePoint);
        if (used <= 0 || codePoint < 0 || ! utf8proc_codepoint_valid (codePoint))
            return false;
        p += used;
        left -= used;
    }
    return true;
}

std::optional<juce::String> decode (const char* data, size_t size)
{
    if (! isWellFormed (data, size))
        return std::nullopt;
    return juce::String::fromUTF8 (data, (int)size);
}

// Ends a line at "\n", "\r\n" or a lone "\r". A blank line gives an empty string, which differs
// from the nothing given for a line that is too long or badly encoded.
std::optional<juce::String> readLine (juce::InputStream& in)
{
    std::string bytes;
    bool tooLong = false;
    for (;;)
    {
        const auto c = in.readByte(); // 0 at the end, as a NUL byte
        if (c == 0 || c == '\n')
            break;
        if (c == '\r')
        {
            const auto here = in.getPosition();
            // One byte is read ahead and given back when it is not the "\n" of a pair, so the
            // stream must be able to step back.
            if (in.readByte() != '\n')
                in.setPosition (here);
            break;
        }
        // The rest of a long line is still read, though not kept, so that the next call starts at
        // the next line and not in the middle of this one.
        if ((int)bytes.size() < longestLine)
            bytes += c;
        else
            tooLong = true;
    }
    if (tooLong)
        return std::nullopt;
    return decode (bytes.data(), bytes.size());
}

namespace
{
/** The whole number at the start of the text (after blanks), saturated at the int64 bounds. */
juce::int64 saturatedWholeNumber (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    juce::uint64 value = 0;
    constexpr auto bound = (juce::uint64)std::numeric_limits<juce::int64>::max();
    // The test comes before the multiplication, so the value cannot wrap. Once past the threshold
    // it stays at the bound whatever digits follow; a negative number goes one higher, which the
    // return below reads as the minimum. Twenty nines give the int64 maximum, "12abc" gives 12,
    // and text without digits gives 0.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value > (bound - 9) / 10 ? bound + (negative ? 1 : 0) : value * 10 + (juce::uint64) (*p - '0');
    if (negative)
        return value > bound ? std::numeric_limits<juce::int64>::min() : -(juce::int64)value;
    return (juce::int64)juce::jmin (value, bound);
}
} // namespace

int intValueOf (const juce::String& text)
{
    // Narrowed only after clamping: "3000000000" gives 2147483647.
    return (int)juce::jlimit ((juce::int64)std::numeric_limits<int>::min(),
                              (juce::int64)std::numeric_limits<int>::max(), saturatedWholeNumber (text));
}

juce::int64 largeIntValueOf (const juce::String& text) { return saturatedWholeNumber (text); }

double doubleValueOf (const juce::String& text)
{
    // The exponent's digits, once past four significant ones, are cut to 9999.
    const auto utf8 = text.toStdString();
    std::string bounded;
    bounded.reserve (utf8.size());
    size_t i = 0;
    while (i < utf8.size())
    {
        const char c = utf8[i];
        bounded += c;
        ++i;
        // Only an "e" after a digit or a point can start an exponent; letters in other words are
        // copied unchanged.
        if ((c == 'e' || c == 'E') && i > 1 && (std::isdigit ((unsigned char)utf8[i - 2]) || utf8[i - 2] == '.'))
        {
            if (i < utf8.size() && (utf8[i] == '+' || utf8[i] == '-'))
                bounded += utf8[i++];
            // Leading zeros do not count towards the four digits: "1e0000000012" becomes "1e12",
            // while "1e-123456" becomes "1e-9999".
            while (i < utf8.size() && utf8[i] == '0')
                ++i;
            const auto start = i;
            while (i < utf8.size() && std::isdigit ((unsigned char)utf8[i]))
                ++i;
            bounded += i - start > 4 ? std::string ("9999") : utf8.substr (start, i - start);
            // With no digits left, as in "1e" or "1e000", a zero completes the exponent.
            if (i == start)
                bounded += '0';
        }
    }
    return juce::String::fromUTF8 (bounded.data(), (int)bounded.size()).getDoubleValue();
}

// Refused lines are left out, so an index here need not be the line's place in the file. A file
// that cannot be opened gives the same empty list as an empty one.
juce::StringArray wellFormedLinesOf (const juce::File& file)
{
    juce::StringArray lines;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return lines;
    juce::BufferedInputStream buffered (in, 1 << 16);
    while (! buffered.isExhausted())
        if (auto line = readLine (buffered))
            lines.add (*line);
    return lines;
}
} // namespace outsideText
