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
    return forImportantUse >= 0 ? forImportantUse : statfsFree;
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

bool isOutOfSpace (int error) { return error == ENOSPC || error == EDQUOT; }

DiskSyncCounts& diskSyncCounts()
{
    static auto* counts = new DiskSyncCounts();
    return *counts;
}

bool isSyncUnsupported (int error) { return error == EINVAL || error == ENOTSUP || error == ENOSYS; }

namespace
{
bool failedForTests()
{
    if (const int error = syncFailureForTests().load(); error != 0)
    {
        errno = error;
        return true;
    }
    return false;
}

int openFolder (const juce::File& folder)
{
    return ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}
} // namespace

bool syncFileData (int fileDescriptor)
{
    ++diskSyncCounts().fileData;
    if (failedForTests())
        return false;
#if JUCE_LINUX
    // Its pages written and waited for; the size and the blocks' places reach the disk with the
    // volume's flush (syncfs commits them with everything else).
    if (sync_file_range (fileDescriptor, 0, 0,
                         SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0)
        return true;
    if (! isSyncUnsupported (errno) && errno != ESPIPE)
        return false;
#endif
    return fsync (fileDescriptor) == 0;
}

bool flushVolume (int fileDescriptor)
{
    ++diskSyncCounts().volumeFlushes;
    if (settings().volumeFlushing)
        settings().volumeFlushing();
    if (failedForTests())
        return false;
#if JUCE_MAC
    if (fcntl (fileDescriptor, F_FULLFSYNC) == 0)
        return true;
    // Only a volume that cannot flush its drive falls back; a failed flush is a failure.
    if (errno != ENOTSUP && errno != ENOTTY && errno != EINVAL)
        return false;
    return fsync (fileDescriptor) == 0;
#elif JUCE_LINUX
    // syncfs commits every change of the volume at once; the fsync after it flushes the drive's
    // cache where a file system's syncfs does not (FAT, exFAT, FUSE), and costs next to nothing
    // where it does.
    if (syncfs (fileDescriptor) != 0)
        return false;
    return fsync (fileDescriptor) == 0 || isSyncUnsupported (errno);
#else
    return fsync (fileDescriptor) == 0;
#endif
}

bool syncFolderNames (const juce::File& folder)
{
    ++diskSyncCounts().folders;
    if (settings().folderSynced)
        settings().folderSynced (folder);
#if JUCE_LINUX
    // syncfs writes out every changed folder of the volume: nothing to do for one folder.
    return true;
#else
    const int fd = openFolder (folder);
    if (fd < 0)
        return false;
    // Some file systems cannot sync a folder (their names are on the disk at once): no failure.
    const bool synced = fsync (fd) == 0 || isSyncUnsupported (errno);
    ::close (fd);
    return synced;
#endif
}

juce::int64 volumeOf (int fileDescriptor)
{
    struct stat info;
    return fstat (fileDescriptor, &info) == 0 ? (juce::int64)info.st_dev : -1;
}

juce::int64 volumeOf (const juce::File& folder)
{
    struct stat info;
    return stat (folder.getFullPathName().toRawUTF8(), &info) == 0 ? (juce::int64)info.st_dev : -1;
}

VolumeFlushPoint::VolumeFlushPoint (const juce::File& folder) : fd (openFolder (folder)) {}

VolumeFlushPoint::~VolumeFlushPoint()
{
    if (fd >= 0)
        ::close (fd);
}

bool VolumeFlushPoint::flush()
{
    if (fd < 0)
    {
        errno = EBADF;
        return false;
    }
    return flushVolume (fd) || isSyncUnsupported (errno);
}

bool flushVolumeOf (const juce::File& folder) { return VolumeFlushPoint (folder).flush(); }

std::atomic<int>& syncFailureForTests()
{
    static auto* error = new std::atomic<int> (0);
    return *error;
}

bool syncFileToDisk (int fileDescriptor)
{
    ++diskSyncCounts().wholeFiles;
    if (failedForTests())
        return false;
#if JUCE_MAC
    if (fcntl (fileDescriptor, F_FULLFSYNC) == 0)
        return true;
    if (errno != ENOTSUP && errno != ENOTTY && errno != EINVAL)
        return false;
#endif
    return fsync (fileDescriptor) == 0;
}
