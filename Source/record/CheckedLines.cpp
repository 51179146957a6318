#include "CheckedLines.h"

#include "system/OutsideText.h"

#include <cstring>
#include <string>

namespace
{
/** FNV-1a, 64 bits: enough to tell a line from one cut short or overwritten by a crash. */
juce::uint64 checksumOf (const char* data, size_t size)
{
    juce::uint64 h = 0xcbf29ce484222325ULL;
    for (size_t i = 0; i < size; ++i)
    {
        h ^= (juce::uint8)data[i];
        h *= 0x100000001b3ULL;
    }
    return h;
}

juce::String checksumText (const char* data, size_t size)
{
    return juce::String::toHexString ((juce::int64)checksumOf (data, size)).paddedLeft ('0', 16);
}

/** Names come from the server: every byte outside printable ASCII (and '%') is written as %XX,
    so a line is plain ASCII and reads back byte for byte whatever the name holds. */
juce::String escape (const juce::String& field)
{
    juce::String result;
    for (auto* p = field.toRawUTF8(); *p != 0; ++p)
    {
        const auto byte = (juce::uint8)*p;
        if (byte > 0x20 && byte < 0x7f && byte != '%')
            result += (char)byte;
        else
            result += "%" + juce::String::toHexString ((int)byte).paddedLeft ('0', 2).toUpperCase();
    }
    return result;
}

int hexDigit (char c)
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : -1;
}

/** A field's bytes with each %XX put back; nothing when they are not well-formed text. */
std::optional<juce::String> unescape (const char* p, const char* end, std::string& bytes)
{
    bytes.clear();
    for (; p < end; ++p)
    {
        const bool escaped = *p == '%' && p + 2 < end;
        const int high = escaped ? hexDigit (p[1]) : -1;
        const int low = escaped ? hexDigit (p[2]) : -1;
        if (high >= 0 && low >= 0)
        {
            bytes += (char)(high * 16 + low);
            p += 2;
        }
        else
        {
            bytes += *p;
        }
    }
    return outsideText::decode (bytes.data(), bytes.size());
}
} // namespace

juce::String encodeCheckedLine (const juce::StringArray& fields)
{
    juce::StringArray escaped;
    for (auto& f : fields)
        escaped.add (escape (f));
    const auto text = escaped.joinIntoString ("\t");
    const auto utf8 = text.toUTF8();
    return text + "\t" + checksumText (utf8.getAddress(), utf8.sizeInBytes() - 1) + "\n";
}

bool decodeCheckedLine (const char* line, size_t size, juce::StringArray& fields)
{
    // The checksum: the last field, 16 hex digits of the text before its tab.
    constexpr size_t digits = 16;
    if (size < digits + 1 || line[size - digits - 1] != '\t')
        return false;
    const size_t textSize = size - digits - 1;
    // As checksumText writes it: lower-case hex, 16 digits.
    auto expected = checksumOf (line, textSize);
    for (size_t i = digits; i-- > 0; expected >>= 4)
        if (line[textSize + 1 + i] != "0123456789abcdef"[expected & 15])
            return false;

    fields.clearQuick();
    if (textSize == 0)
        return true;
    std::string bytes;
    const char* end = line + textSize;
    for (const char* p = line;;)
    {
        const auto* tab = static_cast<const char*> (std::memchr (p, '\t', (size_t)(end - p)));
        const char* fieldEnd = tab != nullptr ? tab : end;
        // A field that is no text makes the line damaged, whatever its checksum says.
        const auto field = unescape (p, fieldEnd, bytes);
        if (! field)
        {
            fields.clearQuick();
            return false;
        }
        fields.add (*field);
        if (tab == nullptr)
            return true;
        p = tab + 1;
    }
}

bool decodeCheckedLine (const juce::String& line, juce::StringArray& fields)
{
    const auto utf8 = line.toUTF8();
    return decodeCheckedLine (utf8.getAddress(), utf8.sizeInBytes() - 1, fields);
}
