#include "TargetNames.h"

#include <utf8proc.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace
{
bool isAscii (const juce::String& s)
{
    for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p >= 0x80)
            return false;
    return true;
}

juce::juce_wchar asciiLower (juce::juce_wchar c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
} // namespace

juce::String targetNameKey (const juce::String& name)
{
    // Most names are plain ASCII: their composed form is themselves, their folded case is lower
    // case. The walk asks for thousands of keys a second, so these take no trip through utf8proc.
    if (isAscii (name))
    {
        std::string lowered (name.toRawUTF8());
        for (auto& c : lowered)
            c = (char)asciiLower ((juce::juce_wchar)c);
        return juce::String (lowered);
    }
    utf8proc_uint8_t* mapped = nullptr;
    const auto options =
        (utf8proc_option_t)(UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);
    if (utf8proc_map ((const utf8proc_uint8_t*)name.toRawUTF8(), 0, &mapped, options) < 0 || mapped == nullptr)
        return name.toLowerCase(); // not valid UTF-8: juce::String never holds such, kept for safety
    juce::String key (juce::CharPointer_UTF8 ((const char*)mapped));
    std::free (mapped);
    return key;
}

bool sameNameOnTarget (const juce::String& a, const juce::String& b)
{
    return a == b || targetNameKey (a) == targetNameKey (b);
}

bool sameFileOnTarget (const juce::File& a, const juce::File& b)
{
    if (sameNameOnTarget (a.getFullPathName(), b.getFullPathName()))
        return true;
    struct stat sa
    {
    }, sb{};
    return stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && stat (b.getFullPathName().toRawUTF8(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
