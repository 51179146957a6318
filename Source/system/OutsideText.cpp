#include "OutsideText.h"

#include <utf8proc.h>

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
            if (*p == 0)
                return false;
            ++p;
            --left;
            continue;
        }
        // utf8proc takes only the shortest form of a code point, and none of the surrogates.
        utf8proc_int32_t codePoint = -1;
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
            if (in.readByte() != '\n')
                in.setPosition (here);
            break;
        }
        if ((int)bytes.size() < longestLine)
            bytes += c;
        else
            tooLong = true;
    }
    if (tooLong)
        return std::nullopt;
    return decode (bytes.data(), bytes.size());
}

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
