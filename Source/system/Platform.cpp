#include "Platform.h"

#include "Settings.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <locale.h>
#include <unistd.h>
#if JUCE_MAC
#include <CoreFoundation/CoreFoundation.h>
#include <xlocale.h>
#endif

juce::String systemPath (const juce::String& absolutePath) { return settings().rootPrefix + absolutePath; }

juce::File homeFolder()
{
    if (settings().homeFolder.isNotEmpty())
        return juce::File (settings().homeFolder);
    // A relative $HOME is passed over, since it would change meaning with the working directory.
    if (const char* home = std::getenv ("HOME"); home != nullptr && juce::File::isAbsolutePath (home))
        return juce::File (juce::String::fromUTF8 (home));
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::String homePath (const juce::String& path)
{
    if (! path.startsWithChar ('~'))
        return path;
    return homeFolder().getFullPathName() + path.substring (1);
}

namespace
{
/** The volume's capacity for important use, or -1 where the system has no such figure. */
juce::int64 capacityForImportantUse ([[maybe_unused]] const juce::File& file)
{
#if JUCE_MAC
    // A folder not made yet has no volume to ask, so the walk climbs to the nearest parent that
    // exists. The root is its own parent, which ends the loop.
    auto existing = file;
    while (! existing.exists() && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();
    const auto path = existing.getFullPathName();
    juce::int64 bytes = -1;
    if (auto url = CFURLCreateFromFileSystemRepresentation (nullptr, (const UInt8*)path.toRawUTF8(),
                                                            (CFIndex)path.getNumBytesAsUTF8(), true))
    {
        CFTypeRef value = nullptr;
        if (CFURLCopyResourcePropertyForKey (url, kCFURLVolumeAvailableCapacityForImportantUsageKey, &value, nullptr) &&
            value != nullptr)
        {
            // Any other type leaves bytes at -1, so the caller falls back on the statfs figure.
            if (CFGetTypeID (value) == CFNumberGetTypeID())
                CFNumberGetValue ((CFNumberRef)value, kCFNumberSInt64Type, &bytes);
            CFRelease (value);
        }
        CFRelease (url);
    }
    return bytes;
#else
    return -1;
#endif
}
} // namespace

juce::int64 freeBytesToGoBy (juce::int64 statfsFree, juce::int64 forImportantUse)
{
    // Volumes other than APFS (an external exFAT drive, a server's share) answer 0 for the
    // capacity for important use: no figure at all. On a full APFS volume statfs says 0 too.
    return forImportantUse > 0 ? forImportantUse : statfsFree;
}

juce::int64 bytesFreeOnVolume (const juce::File& file)
{
    if (settings().freeBytesOnVolume >= 0)
        return settings().freeBytesOnVolume;
    return freeBytesToGoBy (file.getBytesFreeOnVolume(), capacityForImportantUse (file));
}

ScopedUtf8Names::ScopedUtf8Names()
{
    // The name of the UTF-8 character locale differs between systems (macOS has "UTF-8").
    for (auto* name : { "C.UTF-8", "C.utf8", "UTF-8", "en_US.UTF-8" })
        if (auto l = newlocale (LC_CTYPE_MASK, name, (locale_t)0); l != (locale_t)0)
        {
            utf8Locale = (void*)l;
            // The thread's former locale is kept for the destructor, which must therefore run on
            // this same thread.
            previous = (void*)uselocale (l);
            return;
        }
}

ScopedUtf8Names::~ScopedUtf8Names()
{
    // None of the names was known to the system, so the thread's locale was never changed.
    if (utf8Locale == nullptr)
        return;
    // The thread has to leave the locale before it is freed, or it would go on using freed memory.
    uselocale ((locale_t)previous);
    freelocale ((locale_t)utf8Locale);
}

bool isOutOfSpace (int error) { return error == ENOSPC || error == EDQUOT; }
