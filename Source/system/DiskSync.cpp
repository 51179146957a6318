#include "DiskSync.h"

#include "Settings.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool isSyncUnsupported (int error)
{
    // ENOTTY: a volume that knows no such request (macOS answers F_FULLFSYNC so where the file
    // system does not offer it); EOPNOTSUPP is a number of its own on macOS.
    return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS || error == ENOTTY;
}

/** The result of a sync call: a volume that cannot sync is no failure. */
bool syncedOr (bool synced) { return synced || isSyncUnsupported (errno); }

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

/** fsync, and on macOS past the drive's cache. F_FULLFSYNC is documented for APFS, HFS+, FAT and
    UDF; where a volume does not offer it (exFAT, network volumes), the file's fsync and then the
    volume's own sync, waited for: the volume-wide full sync first, which asks for the same flush
    of the drive and may be refused alike, else the plain one. A failed flush is a failure. */
bool fullFlush (int fileDescriptor)
{
#if JUCE_MAC
    if (fcntl (fileDescriptor, F_FULLFSYNC) == 0)
        return true;
    if (! isSyncUnsupported (errno))
        return false;
    if (fsync (fileDescriptor) != 0)
        return false;
    // These answer the error itself rather than through errno.
    int error = fsync_volume_np (fileDescriptor, SYNC_VOLUME_FULLSYNC | SYNC_VOLUME_WAIT);
    if (isSyncUnsupported (error))
        error = fsync_volume_np (fileDescriptor, SYNC_VOLUME_WAIT);
    if (error == 0)
        return true;
    errno = error;
    return isSyncUnsupported (error);
#else
    return fsync (fileDescriptor) == 0;
#endif
}

} // namespace

DiskSyncCounts& diskSyncCounts()
{
    static auto* counts = new DiskSyncCounts();
    return *counts;
}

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
    return syncedOr (fullFlush (fileDescriptor));
}

bool syncFileData (int fileDescriptor)
{
    ++diskSyncCounts().fileData;
    if (failedForTests())
        return false;
#if JUCE_LINUX
    // Its pages written and waited for; the size and the blocks' places reach the disk with the
    // volume's flush.
    if (sync_file_range (fileDescriptor, 0, 0,
                         SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0)
        return true;
    if (! isSyncUnsupported (errno) && errno != ESPIPE)
        return false;
#endif
    return syncedOr (fsync (fileDescriptor) == 0);
}

bool flushVolume (int fileDescriptor)
{
    ++diskSyncCounts().volumeFlushes;
    if (settings().volumeFlushing)
        settings().volumeFlushing();
    if (failedForTests())
        return false;
#if JUCE_LINUX
    // syncfs commits every change of the volume at once; the fsync after it asks for the drive's
    // cache to be flushed where a file system's syncfs does not (FAT, exFAT), and costs next to
    // nothing where it does. A volume without syncfs: sync, which waits for all volumes.
    if (syncfs (fileDescriptor) != 0)
    {
        if (! isSyncUnsupported (errno))
            return false;
        ::sync();
    }
#endif
    return syncedOr (fullFlush (fileDescriptor));
}

bool syncFolderNames ([[maybe_unused]] const juce::File& folder)
{
    if (settings().folderSynced)
        settings().folderSynced (folder);
#if JUCE_LINUX
    // syncfs writes out every changed folder of the volume: nothing to do for one folder.
    return true;
#else
    const int fd = openFolder (folder);
    if (fd < 0)
        return false;
    const bool synced = syncedOr (fsync (fd) == 0);
    ::close (fd);
    return synced;
#endif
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
    return flushVolume (fd);
}

bool VolumesToFlush::isFirst (juce::int64 volume)
{
    if (volume >= 0 && std::find (seen.begin(), seen.end(), volume) != seen.end())
        return false;
    seen.push_back (volume);
    return true;
}

bool VolumesToFlush::isFirstOn (int fileDescriptor)
{
    struct stat info;
    return isFirst (fstat (fileDescriptor, &info) == 0 ? (juce::int64)info.st_dev : -1);
}

bool VolumesToFlush::isFirstOn (const juce::File& folder)
{
    struct stat info;
    return isFirst (stat (folder.getFullPathName().toRawUTF8(), &info) == 0 ? (juce::int64)info.st_dev : -1);
}
