#pragma once

#include "system/FolderSyncs.h"

#include <juce_core/juce_core.h>

#include <future>
#include <map>
#include <unordered_map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

/** What a run was started as: enough to continue it after the program has ended. */
struct RecordedRun
{
    bool update = false;
    juce::String productFolderPath;
    double versionOnDisk = 1.0; // the library's version before the run (an update's skip rule)
    double runVersion = 1.0;    // the library version the run installs
    bool premium = false;
};

/** The record a run keeps in its preliminary folder of what is complete, so that a run cut
    short by a crash, a power cut or a closed window can be continued. One line an entry,
    appended as one write each (synced to the disk every few seconds); each line ends in a checksum of itself, so that a
   line cut short or left as garbage by a crash is recognised, and the record is read up to its first such line. What a
   line says is true when it is written: an entry is recorded only once its file is complete and in place.

    Lines: the run itself (first); an entry done (kind, name, the library version it was
    installed at, its size); an instrument whose sub-folders were moved aside into the
    preliminary folder; the identity of a part file (its whole length and validator, and
    whether it is written in segments), from which its transfer can continue; each whole
    segment of such a file; and a part file forgotten, about to be written anew. Message thread only
    (folders are synced on a thread of its own). */
class RunRecord
{
public:
    static constexpr const char* fileName = "InstallationRecord.txt";

    struct Done
    {
        double version = 0.0;
        juce::int64 size = -1;
        int line = 0; // where in the record: what is done later was done after it
    };

    struct PartIdentity
    {
        juce::int64 totalLength = -1;
        juce::String validator;
        bool segmented = false; // written in segments: only its recorded pieces are on disk
        std::vector<std::pair<juce::int64, juce::int64>> pieces; // [first, end) of each whole segment
    };

    /** The run recorded in a preliminary folder; nothing when there is no readable record. */
    static std::optional<RecordedRun> find (const juce::File& preliminaryFolder);

    /** Starts a new record for a run (an earlier one in the folder is replaced). */
    bool begin (const juce::File& preliminaryFolder, const RecordedRun& run);

    /** Continues the record in the folder: reads what it holds, cuts off a torn last line, and
        appends from there. */
    bool resume (const juce::File& preliminaryFolder);

    bool isOpen() const { return out != nullptr || writeFailed; }

    /** A line could not be written even after reopening the record (each next line tries again). */
    bool hasFailed() const { return writeFailed; }
    const RecordedRun& run() const { return recordedRun; }

    RunRecord() = default;
    ~RunRecord();

    void noteDone (const juce::String& kind, const juce::String& name, double version, juce::int64 size = -1);

    /** An entry just renamed into `folder` on this thread: its done line waits until the folder's
        names are on the disk, so that after a power cut no line vouches for a file whose rename
        was lost. The sync runs off this thread, shared by the entries of a tick (commitPending). */
    void noteDoneIn (const juce::File& folder, const juce::String& kind, const juce::String& name, double version,
                     juce::int64 size = -1);

    /** The run's tick: writes the lines whose folders have been synced, and starts the sync of
        those noted since. Never waits for the disk. */
    void commitPending();

    /** Syncs what waits and writes its lines now (the record is closed, the run ends). */
    void commitPendingNow();
    /** An instrument's sub-folders are about to be moved aside into the preliminary folder;
        and are back in it. */
    void noteAside (const juce::String& instrumentPath);
    void noteBack();
    /** A part file's identity; a new one forgets the pieces noted for the old. */
    void notePartIdentity (const juce::String& partPath, const PartIdentity& identity);

    /** A part file is about to be written from its start: nothing recorded of it holds. */
    void forgetPart (const juce::String& partPath);

    /** A part file now stands under its final name: its identity is not kept in memory any more,
        and the record forgets it (a forget line, synced with the next lines). */
    void letGoOfPart (const juce::String& partPath);

    /** A segment of a part file written in segments is whole on the disk. */
    void notePiece (const juce::String& partPath, juce::int64 first, juce::int64 end);

    /** The speed limit the user chose for the run, in Mbit/s (0: full speed); a continued run
        keeps the last one recorded. */
    void noteSpeedLimit (int mbitPerSecond);
    int speedLimitAtEnd() const { return speedLimit; }

    /** What a run before this one recorded as done; this run's own entries are not looked up. */
    std::optional<Done> doneBefore (const juce::String& kind, const juce::String& name) const;

    /** An instrument's folder is being built anew in this run (memory only: a later line of the
        record tells the same to a run after this one). */
    void noteRebuilt (const juce::String& instrumentPath) { rebuiltNow.insert (instrumentPath); }
    bool wasRebuilt (const juce::String& instrumentPath) const { return rebuiltNow.count (instrumentPath) > 0; }

    /** The instrument whose sub-folders were moved aside and not yet back, when the record ends so. */
    std::optional<juce::String> asideAtEnd() const { return openAside; }

    /** The last identity recorded for a part file (relative to the preliminary folder). */
    std::optional<PartIdentity> partIdentity (const juce::String& partPath) const;

    /** Every part file the record names. */
    juce::StringArray partFiles() const;

    /** Takes lines written since the last sync to the disk once a few seconds have passed
        (the run's tick: lines never wait for a next one that may be a long package away). */
    void syncIfDue();

    /** True while lines written are not yet synced to the disk. */
    bool hasUnsyncedLines() const noexcept { return unsynced; }

    /** Closes the record and deletes its file. */
    void remove();

private:
    bool append (const juce::StringArray& fields, bool syncNow = false);
    bool writeLine (const juce::String& line, bool syncNow);
    void sync();
    bool reopenAfterWholeLines();
    void forget(); // what is held of a record, and its stream
    void take (const juce::StringArray& fields, int line);

    juce::File file;
    std::unique_ptr<juce::FileOutputStream> out;
    RecordedRun recordedRun;
    std::map<juce::String, Done> earlierDone;
    struct PathHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t)s.hash(); }
    };
    // Asked for every file fetched ahead at every tick of the walk: a hashed lookup.
    std::unordered_map<juce::String, PartIdentity, PathHash> identities;
    std::optional<juce::String> openAside;
    int speedLimit = 0; // Mbit/s, 0: none
    std::set<juce::String> rebuiltNow;
    static constexpr juce::uint32 syncIntervalMs = 5000;
    juce::uint32 lastSync = 0;
    bool unsynced = false;                 // lines written since the last sync
    std::set<juce::String> letGoSinceSync; // parts whose forget line is not yet synced
    bool writeFailed = false;

    // Done lines waiting for their folders: noted since the last tick, and being synced.
    std::vector<juce::StringArray> waitingLines;
    FolderSyncs waitingFolders;
    std::vector<juce::StringArray> syncingLines;
    std::future<void> syncing;

    JUCE_DECLARE_NON_COPYABLE (RunRecord)
};
