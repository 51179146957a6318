#include "Platform.h"

#include "Settings.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>
#if JUCE_MAC
#include <xlocale.h>
#endif

juce::String systemPath (const juce::String& absolutePath) { return settings().rootPrefix + absolutePath; }

juce::File homeFolder()
{
    if (settings().homeFolder.isNotEmpty())
        return juce::File (settings().homeFolder);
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

juce::int64 bytesFreeOnVolume (const juce::File& file)
{
    if (settings().freeBytesOnVolume >= 0)
        return settings().freeBytesOnVolume;
    return file.getBytesFreeOnVolume();
}

ScopedUtf8Names::ScopedUtf8Names()
{
    // The name of the UTF-8 character locale differs between systems (macOS has "UTF-8").
    for (auto* name : { "C.UTF-8", "C.utf8", "UTF-8", "en_US.UTF-8" })
        if (auto l = newlocale (LC_CTYPE_MASK, name, (locale_t)0); l != (locale_t)0)
        {
            utf8Locale = (void*)l;
            previous = (void*)uselocale (l);
            return;
        }
}

ScopedUtf8Names::~ScopedUtf8Names()
{
    if (utf8Locale == nullptr)
        return;
    uselocale ((locale_t)previous);
    freelocale ((locale_t)utf8Locale);
}

bool syncFolderToDisk (const juce::File& folder)
{
    if (settings().folderSynced)
        settings().folderSynced (folder);
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Some file systems cannot sync a folder (their names are on the disk at once): no failure.
    const bool synced = syncFileToDisk (fd) || errno == EINVAL || errno == ENOTSUP;
    ::close (fd);
    return synced;
}

bool isOutOfSpace (int error) { return error == ENOSPC || error == EDQUOT; }

std::atomic<int>& syncFailureForTests()
{
    static auto* error = new std::atomic<int> (0);
    return *error;
}

bool syncFileToDisk (int fileDescriptor)
{
    if (const int error = syncFailureForTests().load(); error != 0)
    {
        errno = error;
        return false;
    }
#if JUCE_MAC
    if (fcntl (fileDescriptor, F_FULLFSYNC) == 0)
        return true;
#endif
    return fsync (fileDescriptor) == 0;
}
