#pragma once

#include "record/LibraryManifest.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

/** How closely an Update looks at the library before it asks the server anything. */
enum class CheckDepth
{
    quick, // each file there, at its size, and its content where its modification time changed
    full   // every file's content read against its hash
};

/** How far a check has come; written by the check's thread, read by the message thread. */
struct LibraryCheckProgress
{
    int filesTotal = 0;
    juce::int64 bytesTotal = 0; // of the files whose content is read
    std::atomic<int> filesDone{ 0 };
    std::atomic<juce::int64> bytesDone{ 0 };
    std::atomic<bool> stop{ false };
};

/** What a check found: the entries to fetch again (an entry once however many of its files are
    missing or damaged), with the files counted. */
struct LibraryCheckResult
{
    int filesMissing = 0;
    int filesDamaged = 0;
    int filesChecked = 0;     // looked at, whatever was found
    int filesUnverified = 0;  // the manifest knows no hash for them: only their size was compared
    int filesHashedFirst = 0; // full check: read for the first time, their hash taken as they are
    int filesUnreadable = 0;  // full check: there, at their size, but their bytes could not be read
    int filesRestamped = 0;   // read whole and intact after their time changed (a copy, a restore)
    std::vector<std::pair<LibraryManifest::Kind, juce::String>> entries;
    std::vector<juce::String> damagedPaths; // below the library, as the manifest names them
    bool stopped = false;
};

/** Compares the library with its manifest. A file found intact after its time changed gets its
    new time in the manifest, so that the next check need not read it again; a full check takes
    the hash of a file the manifest knows by its size only (a library adopted from an earlier
    installer), so that from then on its content is checked too. Any thread. */
LibraryCheckResult checkLibrary (const juce::File& library, LibraryManifest& manifest, CheckDepth depth,
                                 LibraryCheckProgress& progress);

/** Runs checkLibrary on a thread of its own, shows its progress in a status line, and hands
    the result to the message thread. Destroying it stops the check. Message thread. */
class LibraryChecker : private juce::Timer
{
public:
    /** The manifest is written back (on the check's thread) when files were found intact at a
        new time or read for their first hash, so that neither the next check nor the next
        manifest reads them again. */
    LibraryChecker (const juce::File& library, const juce::File& manifestFile, LibraryManifest manifest,
                    CheckDepth depth, std::function<void (const LibraryCheckProgress&)> onProgress,
                    std::function<void (const LibraryCheckResult&)> onDone);
    ~LibraryChecker() override;

private:
    void timerCallback() override;

    LibraryCheckProgress progress;
    LibraryCheckResult result;
    std::atomic<bool> finished{ false };
    std::function<void (const LibraryCheckProgress&)> onProgress;
    std::function<void (const LibraryCheckResult&)> onDone;
    std::thread thread;
};

/** The status line of a check: files or bytes done, and the time left once it can be told. */
juce::String checkProgressText (const LibraryCheckProgress& progress, CheckDepth depth, double secondsSoFar);
