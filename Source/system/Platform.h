#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** A system location such as "/Library/Application Support/", below the configured root
    prefix (empty on a real installation). */
juce::String systemPath (const juce::String& absolutePath);

/** The user's home folder: the setting, else $HOME, else what the system says (on macOS JUCE
    asks the user database and passes over $HOME). The one place the program learns it. */
juce::File homeFolder();

/** Replaces a leading "~" by the user's home folder. */
juce::String homePath (const juce::String& path);

/** Free bytes on the volume that holds a path (or its nearest existing parent): on macOS what
    the volume offers for important use (what the Finder shows), else what statfs says. */
juce::int64 bytesFreeOnVolume (const juce::File& file);

/** The figure to go by: statfs leaves out the space APFS would purge for the user (caches, local
    snapshots); the capacity for important use counts it. -1: not known (other systems). */
juce::int64 freeBytesToGoBy (juce::int64 statfsFree, juce::int64 forImportantUse);

/** While it lives, the calling thread (only) converts characters as UTF-8, whatever the process
    locale: libarchive converts entry names through the thread's locale, and a program started
    from the Finder runs in the C locale, where no accented name can be converted. */
class ScopedUtf8Names
{
public:
    ScopedUtf8Names();
    ~ScopedUtf8Names();

private:
    void* utf8Locale = nullptr;
    void* previous = nullptr;
    JUCE_DECLARE_NON_COPYABLE (ScopedUtf8Names)
};

/** Whether a failed write's errno says there is no room for it: the disk is full, or the
    user's quota is used up. Either is waited out (space is freed on a person's time scale);
    anything else cannot be mended by writing again. */
bool isOutOfSpace (int error);

/** Makes what was written to the open file reach the disk itself (on macOS, past the drive's
    own cache: fsync alone stops at it). Called before the run records the file as done, so
    that no record line outlives the data it vouches for after a power cut. */
bool syncFileToDisk (int fileDescriptor);

/** Writes the open file's bytes to the drive without waiting on the drive's own cache (macOS:
    fsync; Linux: its pages written back and waited for). A file synced so is durable only once
    flushVolume has run for its volume afterwards: one flush makes a whole group of files durable,
    where syncFileToDisk for each would flush the drive's cache once a file. Any thread. */
bool syncFileData (int fileDescriptor);

/** Makes everything written to the volume that holds the open file or folder before this call
    reach the disk itself (macOS: F_FULLFSYNC, past the drive's cache; Linux: syncfs, one journal
    commit for all). Together with syncFileData, as durable as syncFileToDisk for each file. */
bool flushVolume (int fileDescriptor);

/** What the syncs to the disk have cost since the program started: tests count them per file.
    Never destroyed; any thread. */
struct DiskSyncCounts
{
    std::atomic<int> fileData{ 0 };      // syncFileData
    std::atomic<int> volumeFlushes{ 0 }; // flushVolume
    std::atomic<int> wholeFiles{ 0 };    // syncFileToDisk: a flush of the drive's cache each on macOS
    std::atomic<int> folders{ 0 };       // folders whose names were written out (see FolderSyncs)
};
DiskSyncCounts& diskSyncCounts();

/** Whether a sync's errno only says the volume cannot sync (its data is on the disk at once, or
    nothing more can be done there): no failure. */
bool isSyncUnsupported (int error);

/** Tests: while not 0, every sync to the disk fails with this error (errno), as when the disk
    fills up while a file's pages are written back. Never destroyed; any thread. */
std::atomic<int>& syncFailureForTests();

/** Writes out the names in a folder (files just renamed, moved or unpacked into it), as
    syncFileData does for a file's bytes: durable once flushVolume has run for its volume (see
    FolderSyncs, which does both). Any thread. */
bool syncFolderNames (const juce::File& folder);

/** flushVolume for the volume that holds `folder`. Any thread. */
bool flushVolumeOf (const juce::File& folder);

/** A folder held open from before a group of writes into it, to flush its volume once they are
    done: a write-back error of the volume since it was opened is reported to it, even one that
    another descriptor has reported already. One thread. */
class VolumeFlushPoint
{
public:
    explicit VolumeFlushPoint (const juce::File& folder);
    ~VolumeFlushPoint();

    /** flushVolume (true where the volume cannot flush); errno tells why not. */
    bool flush();

private:
    int fd = -1;
    JUCE_DECLARE_NON_COPYABLE (VolumeFlushPoint)
};

/** Which volume holds the open file or the folder (a group flushes each of its volumes once);
    -1 when the system cannot tell. */
juce::int64 volumeOf (int fileDescriptor);
juce::int64 volumeOf (const juce::File& folder);
