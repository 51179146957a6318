#include "CheckedLines.h"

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

juce::String unescape (const juce::String& field)
{
    juce::MemoryOutputStream bytes;
    const auto* p = field.toRawUTF8();
    for (; *p != 0; ++p)
    {
        if (*p == '%' && juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar)p[1]) >= 0 &&
            juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar)p[2]) >= 0)
        {
            bytes.writeByte ((char)(juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar)p[1]) * 16 +
                                    juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar)p[2])));
            p += 2;
        }
        else
        {
            bytes.writeByte (*p);
        }
    }
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = (int)bytes.getDataSize();
    return juce::CharPointer_UTF8::isValidString (data, size) ? juce::String::fromUTF8 (data, size) : juce::String();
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

bool decodeCheckedLine (const juce::String& line, juce::StringArray& fields)
{
    const int tab = line.lastIndexOfChar ('\t');
    if (tab < 0)
        return false;
    const auto text = line.substring (0, tab);
    const auto utf8 = text.toUTF8();
    if (line.substring (tab + 1) != checksumText (utf8.getAddress(), utf8.sizeInBytes() - 1))
        return false;

    fields = juce::StringArray::fromTokens (text, "\t", {});
    for (auto& f : fields)
        f = unescape (f);
    return true;
}
