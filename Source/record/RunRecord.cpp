#include "RunRecord.h"
#include "system/OutsideText.h"

#include "CheckedLines.h"
#include "system/CreatedFiles.h"
#include "system/DiskSync.h"
#include "system/Platform.h"
#include "system/TargetNames.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <utility>

namespace
{
/** Shortest text that reads back as the same double, whatever the locale. */
juce::String doubleText (double value)
{
    char buffer[32];
    const auto end = std::to_chars (buffer, buffer + sizeof (buffer), value).ptr;
    return juce::String (buffer, (size_t)(end - buffer));
}

juce::String key (const juce::String& kind, const juce::String& name) { return kind + "|" + name; }

/** The record's whole lines, in order, up to its first cut or garbled one; and the length in
    bytes of what was read. */
std::vector<juce::StringArray> readLines (const juce::File& file, juce::int64& wholeLength)
{
    std::vector<juce::StringArray> lines;
    wholeLength = 0;
    juce::MemoryBlock data;
    if (! file.existsAsFile() || ! file.loadFileAsData (data))
        return lines;

    const auto* bytes = static_cast<const char*> (data.getData());
    const size_t size = data.getSize();
    size_t start = 0;
    while (start < size)
    {
        const auto* newline = static_cast<const char*> (std::memchr (bytes + start, '\n', size - start));
        if (newline == nullptr)
            break; // cut short
        const auto end = (size_t)(newline - bytes);
        // Every line written is printable ASCII and tabs; anything else is garbage.
        const bool plain =
            std::all_of (bytes + start, bytes + end, [] (char c) { return (c >= 0x20 && c <= 0x7e) || c == '\t'; });
        juce::StringArray fields;
        if (! plain || ! decodeCheckedLine (juce::String (bytes + start, end - start), fields))
            break;
        lines.push_back (fields);
        start = end + 1;
        wholeLength = (juce::int64)start;
    }
    return lines;
}

/** The run of a record in `folder`. Every run's library folder stands beside its preliminary
    folder: it is taken by its name beside the folder as it is now, so a record still serves when
    the folder above has been moved or renamed, and never names a place elsewhere. */
std::optional<RecordedRun> runFrom (const juce::StringArray& f, const juce::File& folder)
{
    const auto name = f[3].fromLastOccurrenceOf ("/", false, false);
    if (f.size() != 7 || f[0] != "run" || f[1] != "1" || name.isEmpty() || name == "." || name == ".." ||
        sameNameOnTarget (name, folder.getFileName()))
        return std::nullopt;
    RecordedRun run;
    run.update = f[2] == "update";
    run.productFolderPath = folder.getSiblingFile (name).getFullPathName();
    run.versionOnDisk = outsideText::doubleValueOf (f[4]);
    run.runVersion = outsideText::doubleValueOf (f[5]);
    run.premium = f[6] == "1";
    return run;
}
} // namespace

std::optional<RecordedRun> RunRecord::find (const juce::File& preliminaryFolder)
{
    // A folder someone else put there, or a link to one, holds no run of this user's to go on
    // with, whatever its record says.
    if (! createdFiles::isOwnFolder (preliminaryFolder) ||
        ! isInsideWithoutLinks (preliminaryFolder, preliminaryFolder.getChildFile (fileName)))
        return std::nullopt;
    juce::int64 length = 0;
    const auto lines = readLines (preliminaryFolder.getChildFile (fileName), length);
    return lines.empty() ? std::nullopt : runFrom (lines.front(), preliminaryFolder);
}

bool RunRecord::begin (const juce::File& preliminaryFolder, const RecordedRun& run)
{
    forget();
    recordedRun = run;
    file = preliminaryFolder.getChildFile (fileName);
    file.deleteFile();
    out = file.createOutputStream (0); // unbuffered: each line is one write to the system
    if (out == nullptr || out->failedToOpen())
    {
        out.reset();
        return false;
    }
    return append ({ "run", "1", run.update ? "update" : "install", run.productFolderPath,
                     doubleText (run.versionOnDisk), doubleText (run.runVersion), run.premium ? "1" : "0" });
}

bool RunRecord::resume (const juce::File& preliminaryFolder)
{
    forget();
    file = preliminaryFolder.getChildFile (fileName);

    juce::int64 wholeLength = 0;
    const auto lines = readLines (file, wholeLength);
    if (lines.empty())
        return false;
    auto run = runFrom (lines.front(), preliminaryFolder);
    if (! run || ! isInsideWithoutLinks (preliminaryFolder, file))
        return false;
    recordedRun = *run;
    for (size_t i = 1; i < lines.size(); ++i)
        take (lines[i], (int)i);

    // What follows the last whole line was cut by the crash: new lines go after the whole ones.
    out = file.createOutputStream (0); // unbuffered: each line is one write to the system
    if (out == nullptr || out->failedToOpen() || ! out->setPosition (wholeLength) || ! out->truncate().wasOk())
    {
        out.reset();
        return false;
    }
    return true;
}

void RunRecord::take (const juce::StringArray& f, int line)
{
    if (f[0] == "done" && f.size() == 5)
        earlierDone[key (f[1], f[2])] = { outsideText::doubleValueOf (f[3]), outsideText::largeIntValueOf (f[4]),
                                          line };
    else if (f[0] == "aside" && f.size() == 2)
        openAside = f[1];
    else if (f[0] == "back" && f.size() == 1)
        openAside.reset();
    else if (f[0] == "part" && (f.size() == 4 || (f.size() == 5 && f[4] == "segments")))
        identities[f[1]] = { outsideText::largeIntValueOf (f[2]), f[3], f.size() == 5, {} };
    else if (f[0] == "limit" && f.size() == 2)
        speedLimit = juce::jlimit (0, 100000, outsideText::intValueOf (f[1]));
    else if (f[0] == "forget" && f.size() == 2)
        identities.erase (f[1]);
    else if (f[0] == "piece" && f.size() == 4)
        if (auto it = identities.find (f[1]); it != identities.end() && it->second.segmented)
            it->second.pieces.push_back ({ outsideText::largeIntValueOf (f[2]), outsideText::largeIntValueOf (f[3]) });
}

bool RunRecord::append (const juce::StringArray& fields, bool syncNow)
{
    if (out == nullptr && ! (writeFailed && reopenAfterWholeLines()))
        return false;
    const auto line = encodeCheckedLine (fields);
    if (writeLine (line, syncNow))
        return true;
    // A failed write leaves the stream in error, a short one a torn line that would hide every
    // line after it: reopen after the last whole line and try once more.
    if (reopenAfterWholeLines() && writeLine (line, syncNow))
        return true;
    out.reset();
    writeFailed = true;
    return false;
}

bool RunRecord::writeLine (const juce::String& line, bool syncNow)
{
    // One write a line hands it to the system at once: a crash of the program loses nothing. A
    // power cut can lose the last few seconds of lines (never more than that: the record is
    // synced to the disk every few seconds, by the next line or the run's tick); a lost line
    // only means its file is fetched again.
    const bool written = out->writeText (line, false, false, nullptr);
    unsynced = unsynced || written;
    if (written && (syncNow || juce::Time::getMillisecondCounter() - lastSync >= syncIntervalMs))
        sync();
    return written && out->getStatus().wasOk();
}

void RunRecord::sync()
{
    out->flush(); // fsync: enough on Linux
#if JUCE_MAC
    // On macOS fsync stops at the drive's cache: the record goes all the way.
    if (const int fd = open (file.getFullPathName().toRawUTF8(), O_RDONLY); fd >= 0)
    {
        syncFileToDisk (fd);
        close (fd);
    }
#endif
    lastSync = juce::Time::getMillisecondCounter();
    unsynced = false;
    letGoSinceSync.clear();
}

void RunRecord::syncIfDue()
{
    if (out != nullptr && unsynced && juce::Time::getMillisecondCounter() - lastSync >= syncIntervalMs)
        sync();
}

bool RunRecord::reopenAfterWholeLines()
{
    out.reset();
    juce::int64 wholeLength = 0;
    readLines (file, wholeLength);
    // A record that cannot be read now is never cut back to nothing.
    if (wholeLength == 0 || ! isInsideWithoutLinks (file.getParentDirectory(), file))
        return false;
    out = file.createOutputStream (0);
    if (out == nullptr || out->failedToOpen() || ! out->setPosition (wholeLength) || ! out->truncate().wasOk())
    {
        out.reset();
        return false;
    }
    writeFailed = false;
    return true;
}

void RunRecord::noteSpeedLimit (int mbitPerSecond)
{
    speedLimit = mbitPerSecond;
    append ({ "limit", juce::String (mbitPerSecond) });
}

void RunRecord::noteDone (const juce::String& kind, const juce::String& name, double version, juce::int64 size)
{
    append ({ "done", kind, name, doubleText (version), juce::String (size) });
}

RunRecord::~RunRecord()
{
    if (isOpen())
        commitPendingNow();
}

void RunRecord::noteDoneIn (const juce::File& folder, const juce::String& kind, const juce::String& name,
                            double version, juce::int64 size)
{
    if (! isOpen())
        return;
    // The folder, and its own name in its parent (a folder made for the entry).
    waitingFolders.add (folder);
    waitingFolders.add (folder.getParentDirectory());
    waitingLines.push_back ({ "done", kind, name, doubleText (version), juce::String (size) });
}

void RunRecord::commitPending()
{
    if (syncing.valid())
    {
        if (syncing.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
            return;
        syncing.get();
        for (const auto& line : std::exchange (syncingLines, {}))
            append (line);
    }
    if (waitingLines.empty())
        return;
    syncingLines = std::exchange (waitingLines, {});
    syncing = std::async (std::launch::async,
                          [folders = std::exchange (waitingFolders, {})]() mutable { folders.syncAll(); });
}

void RunRecord::commitPendingNow()
{
    if (syncing.valid())
        syncing.get();
    waitingFolders.syncAll();
    for (auto* lines : { &syncingLines, &waitingLines })
        for (const auto& line : std::exchange (*lines, {}))
            append (line);
}

void RunRecord::noteAside (const juce::String& instrumentPath)
{
    // On the disk before the folders move: a run after a power cut must know to put them back.
    openAside = instrumentPath;
    append ({ "aside", instrumentPath }, true);
}

void RunRecord::noteBack()
{
    openAside.reset();
    append ({ "back" });
}

void RunRecord::notePartIdentity (const juce::String& partPath, const PartIdentity& identity)
{
    auto& known = identities[partPath];
    if (known.totalLength == identity.totalLength && known.validator == identity.validator &&
        known.segmented == identity.segmented)
        return;
    known = { identity.totalLength, identity.validator, identity.segmented, {} };
    if (identity.segmented)
        append ({ "part", partPath, juce::String (identity.totalLength), identity.validator, "segments" });
    else
        append ({ "part", partPath, juce::String (identity.totalLength), identity.validator });
}

void RunRecord::forgetPart (const juce::String& partPath)
{
    // On the disk before the part file is written anew: after a power cut the record must not
    // vouch for pieces whose bytes have since been overwritten.
    if (identities.erase (partPath) > 0)
        append ({ "forget", partPath }, true);
    else if (letGoSinceSync.count (partPath) > 0 && out != nullptr)
        sync(); // its forget line, written when it was let go
}

void RunRecord::letGoOfPart (const juce::String& partPath)
{
    // The record on the disk forgets it too: the same part file may be written anew later in
    // this run (the run's own check fetching a file again), and after a power cut its old
    // pieces must not vouch for the new bytes. The line goes with the next sync; a part written
    // anew before then syncs it first (forgetPart).
    if (identities.erase (partPath) > 0 && append ({ "forget", partPath }) && unsynced)
        letGoSinceSync.insert (partPath);
}

void RunRecord::notePiece (const juce::String& partPath, juce::int64 first, juce::int64 end)
{
    const auto it = identities.find (partPath);
    if (it == identities.end() || ! it->second.segmented || end <= first)
        return;
    for (const auto& [a, b] : it->second.pieces)
        if (a <= first && end <= b)
            return; // known already
    it->second.pieces.push_back ({ first, end });
    append ({ "piece", partPath, juce::String (first), juce::String (end) });
}

std::optional<RunRecord::Done> RunRecord::doneBefore (const juce::String& kind, const juce::String& name) const
{
    const auto it = earlierDone.find (key (kind, name));
    if (it == earlierDone.end())
        return std::nullopt;
    return it->second;
}

std::optional<RunRecord::PartIdentity> RunRecord::partIdentity (const juce::String& partPath) const
{
    const auto it = identities.find (partPath);
    if (it == identities.end() || it->second.validator.isEmpty())
        return std::nullopt;
    return it->second;
}

juce::StringArray RunRecord::partFiles() const
{
    juce::StringArray files;
    for (auto& [path, identity] : identities)
        files.add (path);
    files.sort (false);
    return files;
}

void RunRecord::remove()
{
    // The run is complete: lines still waiting vouch for nothing any more (closed first, the
    // record is not written to by forget). Their folders' new names still reach the disk: the
    // library takes its final name next, and its last files must be in it after a power cut.
    if (syncing.valid())
        syncing.wait();
    waitingFolders.syncAll();
    out.reset();
    forget();
    file.deleteFile();
}

void RunRecord::forget()
{
    // Lines still waiting for their folders belong to the record being let go: written first.
    if (out != nullptr)
        commitPendingNow();
    if (syncing.valid())
        syncing.wait();
    syncing = {};
    syncingLines.clear();
    waitingLines.clear();
    waitingFolders = {};
    out.reset();
    writeFailed = false;
    earlierDone.clear();
    identities.clear();
    letGoSinceSync.clear();
    openAside.reset();
    speedLimit = 0;
    rebuiltNow.clear();
}
