#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

// Making what a run wrote durable before its record vouches for it. A file alone is synced all
// the way with syncFileToDisk; many files share one flush of their volume: each one's bytes
// written out with syncFileData, then flushVolume once for the group. A volume that cannot sync
// (its data is on the disk at once, or nothing more can be done there) is no failure: every
// function here returns true for it.

/** Makes what was written to the open file reach the disk itself (on macOS, past the drive's
    own cache: fsync alone stops at it). Called before the run records the file as done, so
    that no record line outlives the data it vouches for after a power cut. Any thread. */
bool syncFileToDisk (int fileDescriptor);

/** Writes the open file's bytes to the drive without waiting on the drive's own cache (macOS:
    fsync; Linux: its pages written back and waited for). A file synced so is durable only once
    flushVolume has run for its volume afterwards. Any thread. */
bool syncFileData (int fileDescriptor);

/** Makes everything written to the volume that holds the open file or folder before this call
    reach the disk itself (macOS: F_FULLFSYNC, past the drive's cache; Linux: syncfs, one commit
    for all, and an fsync for the drive's cache). Together with syncFileData, as durable as
    syncFileToDisk for each file. Any thread. */
bool flushVolume (int fileDescriptor);

/** Writes out the names in a folder (files just renamed, moved or unpacked into it), as
    syncFileData does for a file's bytes: durable once flushVolume has run for its volume (see
    FolderSyncs, which does both). Any thread. */
bool syncFolderNames (const juce::File& folder);

/** A folder held open from before a group of writes into it, to flush its volume once they are
    done: a write-back error of the volume since it was opened is reported to it, even one that
    another descriptor has reported already. One thread. */
class VolumeFlushPoint
{
public:
    explicit VolumeFlushPoint (const juce::File& folder);
    ~VolumeFlushPoint();

    /** flushVolume; errno tells why not. */
    bool flush();

private:
    int fd = -1;
    JUCE_DECLARE_NON_COPYABLE (VolumeFlushPoint)
};

/** The volumes a group of files or folders is on, each flushed once. One thread. */
class VolumesToFlush
{
public:
    /** Whether this is the first of its volume (one that cannot be told is always the first). */
    bool isFirstOn (int fileDescriptor);
    bool isFirstOn (const juce::File& folder);

private:
    bool isFirst (juce::int64 volume);
    std::vector<juce::int64> seen;
};

/** What the syncs to the disk have cost since the program started: tests count them per file.
    Never destroyed; any thread. */
struct DiskSyncCounts
{
    std::atomic<int> fileData{ 0 };      // syncFileData
    std::atomic<int> volumeFlushes{ 0 }; // flushVolume
    std::atomic<int> wholeFiles{ 0 };    // syncFileToDisk: a flush of the drive's cache each on macOS
};
DiskSyncCounts& diskSyncCounts();

/** Tests: while not 0, every sync to the disk fails with this error (errno), as when the disk
    fills up while a file's pages are written back. Never destroyed; any thread. */
std::atomic<int>& syncFailureForTests();
