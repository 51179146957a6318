#include "RunRecording.h"
#include "catalogue/LibraryLayout.h"

#include "system/IncompleteFolder.h"
#include "record/WrittenFiles.h"

#include "MainComponent.h"
#include "engine/StateMachine.h"
#include "catalogue/Catalogue.h"
#include "system/FolderSyncs.h"
#include "system/Log.h"
#include "system/TargetNames.h"
#include "target/TargetSelection.h"
#include "system/CreatedFiles.h"
#include "worker/UnzipWorker.h"

#include <set>

namespace
{
// Catalogue fields never hold a line break (the lists are read line by line): it joins them
// without ambiguity.
juce::String instrumentName (const file5formats& e) { return e.path + "\n" + e.name; }
juce::String partRecordName (const file5formats& e) { return e.path + "\n" + e.partType + "\n" + e.partIndex; }
juce::String soundFileName (const file5formats& e) { return libraryLayout::soundFilePathOf (e); }

juce::File inPreliminaryFolder (MainComponent* owner, const juce::String& relative)
{
    return juce::File (owner->preliminaryFolderPath + "/" + relative);
}

/** A path the record names, when it lies inside the preliminary folder (the record is read from
    disk: a path in it is used only where a run of this program could have put it). */
std::optional<juce::File> recordedPathInside (MainComponent* owner, const juce::String& relative)
{
    if (! isSafeRelativePath (relative))
        return std::nullopt;
    const juce::File folder (owner->preliminaryFolderPath);
    const auto file = inPreliminaryFolder (owner, relative);
    if (! file.isAChildOf (folder) || ! isInsideWithoutLinks (folder, file))
        return std::nullopt;
    return file;
}

/** The path of a file in the preliminary folder relative to it; empty for one outside it. */
juce::String relativeToPreliminaryFolder (MainComponent* owner, const juce::File& f)
{
    const auto base = owner->preliminaryFolderPath + "/";
    const auto path = f.getFullPathName();
    return path.startsWith (base) ? path.substring (base.length()) : juce::String();
}

/** Done in a run before this one, and not changed on the server since. */
std::optional<RunRecord::Done> doneAndCurrent (MainComponent* owner, const char* kind, const juce::String& name,
                                               double lastChanged)
{
    auto done = owner->runRecord.doneBefore (kind, name);
    if (done && lastChanged <= done->version)
        return done;
    return std::nullopt;
}

void notePartIdentityOf (MainComponent* owner, const Transfer& t)
{
    const auto point = t.diskIdentity();
    const auto relative = relativeToPreliminaryFolder (owner, t.partFile());
    if (point.validator.isEmpty() || point.totalLength <= 0 || relative.isEmpty())
        return;
    owner->runRecord.notePartIdentity (relative, { point.totalLength, point.validator, point.segmented, {} });
    if (point.segmented)
        for (const auto& piece : t.completedSegments())
            owner->runRecord.notePiece (relative, piece.first, piece.end);
}

/** What the record says a part file holds, without forgetting anything. */
ResumePoint recordedResumePoint (MainComponent* owner, const juce::File& partFile)
{
    const auto identity = owner->runRecord.partIdentity (relativeToPreliminaryFolder (owner, partFile));
    if (! identity || ! partFile.existsAsFile() ||
        ! isInsideWithoutLinks (juce::File (owner->preliminaryFolderPath), partFile))
        return {};
    if (! identity->segmented)
        return { partFile.getSize(), identity->totalLength, identity->validator, false, {}, {} };

    // Written in segments: only the segments recorded whole are on disk, whatever its size.
    ResumePoint point{ 0, identity->totalLength, identity->validator, true, {}, {} };
    for (const auto& [first, end] : identity->pieces)
        if (0 <= first && first < end && end <= identity->totalLength)
            point.have.push_back ({ first, end });
    point.have = mergedRanges (point.have);
    return point.canResume() ? point : ResumePoint{};
}

} // namespace

void beginRunRecord (MainComponent* owner)
{
    RecordedRun run;
    run.update = owner->updateMode;
    run.productFolderPath = owner->productFolderPath;
    run.versionOnDisk = owner->versionOnDisk;
    run.runVersion = owner->newestLibraryVersion;
    run.premium = owner->premiumInstallation;
    owner->runRecord.begin (juce::File (owner->preliminaryFolderPath), run);
    if (owner->speedLimitMbit > 0) // chosen before the record began
        owner->runRecord.noteSpeedLimit (owner->speedLimitMbit);
    owner->writtenFiles->startIn (juce::File (owner->preliminaryFolderPath), false);
    incompleteFolder::keepOut (juce::File (owner->preliminaryFolderPath));
}

void recordCatalogue (MainComponent* owner)
{
    owner->runRecord.noteDone ("catalogue", {}, owner->newestLibraryVersion);
}

void recordMainPackage (MainComponent* owner)
{
    owner->runRecord.noteDone ("main", {}, owner->newestLibraryVersion);
    owner->repair.notePlaced (libraryLayout::mainPackageName);
}

void recordRebuilt (MainComponent* owner, const juce::String& instrumentPath)
{
    owner->runRecord.noteRebuilt (instrumentPath);
}

void recordAside (MainComponent* owner, const juce::String& instrumentPath)
{
    owner->runRecord.noteAside (instrumentPath);
}

void recordUnpacked (MainComponent* owner, bool isPart, const file5formats& e)
{
    if (isPart)
        owner->runRecord.noteDone ("part", partRecordName (e), owner->newestLibraryVersion);
    else
        owner->runRecord.noteDone ("instrument", instrumentName (e), owner->newestLibraryVersion);
    owner->repair.notePlaced (e.name);
    owner->runRecord.noteBack();
}

void recordSoundFile (MainComponent* owner, const file5formats& e)
{
    // Renamed into place just now: the line waits for the folder's sync (many files share one).
    owner->runRecord.noteDoneIn (owner->downloadTarget.getParentDirectory(), "sound", soundFileName (e),
                                 owner->newestLibraryVersion, owner->downloadTarget.getSize());
    // A run of 100,000 files keeps no identity for each part it has placed.
    if (owner->downloadTask != nullptr)
        owner->runRecord.letGoOfPart (relativeToPreliminaryFolder (owner, owner->downloadTask->partFile()));
    owner->repair.notePlaced (e.name);
}

void recordPartIdentities (MainComponent* owner)
{
    if (! owner->runRecord.isOpen())
        return;
    if (owner->downloadTask != nullptr)
        notePartIdentityOf (owner, *owner->downloadTask);
    owner->fetchAhead.forEachTransfer ([owner] (const Transfer& t) { notePartIdentityOf (owner, t); });
    owner->runRecord.commitPending();
    owner->runRecord.syncIfDue();
}

void removeRunRecord (MainComponent* owner)
{
    // Files an entry left half-fetched and the run then did not need; never a sound file of
    // the library that happens to bear such a name.
    std::set<juce::String> soundFiles;
    for (auto& e : owner->chunkEntries)
        soundFiles.insert (targetNameKey (soundFileName (e)));
    for (auto& part : owner->runRecord.partFiles())
        if (part.endsWith (".part") && inPreliminaryFolder (owner, part).existsAsFile() &&
            soundFiles.count (targetNameKey (part)) == 0)
            if (const auto file = recordedPathInside (owner, part))
                file->deleteFile();
    owner->runRecord.remove();
    juce::File (owner->preliminaryFolderPath).getChildFile (WrittenFiles::journalName).deleteFile();
}

bool mainPackageIsInPlace (MainComponent* owner)
{
    return doneAndCurrent (owner, "main", {}, owner->newestLibraryVersion) &&
           checkIsSolVarine2Folder (juce::File (owner->preliminaryFolderPath));
}

bool instrumentIsInPlace (MainComponent* owner, const file5formats& e)
{
    return doneAndCurrent (owner, "instrument", instrumentName (e), e.lastChanged) &&
           inPreliminaryFolder (owner, libraryLayout::instrumentFolderOf (e)).isDirectory();
}

bool partIsInPlace (MainComponent* owner, const file5formats& e)
{
    // Building an instrument's folder anew takes its parts with it: a part counts only when it
    // was placed after its instrument was.
    const auto done = doneAndCurrent (owner, "part", partRecordName (e), e.lastChanged);
    if (! done || owner->runRecord.wasRebuilt (e.path))
        return false;
    for (auto& instrument : owner->instrumentEntries)
        if (instrument.path == e.path)
            if (const auto built = owner->runRecord.doneBefore ("instrument", instrumentName (instrument));
                built && built->line > done->line)
                return false;
    return inPreliminaryFolder (owner, libraryLayout::partFolderOf (e)).isDirectory();
}

bool soundFileIsInPlace (MainComponent* owner, const file5formats& e)
{
    const auto done = doneAndCurrent (owner, "sound", soundFileName (e), e.lastChanged);
    if (! done)
        return false;
    const auto file = inPreliminaryFolder (owner, soundFileName (e));
    return file.existsAsFile() && file.getSize() == done->size;
}

void forgetPartFile (MainComponent* owner, const juce::File& partFile)
{
    if (owner->runRecord.isOpen())
        if (const auto relative = relativeToPreliminaryFolder (owner, partFile); relative.isNotEmpty())
            owner->runRecord.forgetPart (relative);
}

ResumePoint resumePointFor (MainComponent* owner, const juce::File& partFile)
{
    const auto point = recordedResumePoint (owner, partFile);
    // A part file that cannot be continued is written from its start: what the record says of
    // its bytes goes first, before a crash could let it vouch for bytes no longer there.
    if (! point.canResume())
        forgetPartFile (owner, partFile);
    return point;
}

void putAsideFoldersBack (MainComponent* owner)
{
    const auto path = owner->runRecord.asideAtEnd();
    if (! path)
        return;
    const auto inside = recordedPathInside (owner, "data/groups/" + *path);
    if (! inside)
        return;
    const auto instrument = *inside;
    for (auto* sub : instrumentSubFolders)
    {
        const juce::File waiting (owner->preliminaryFolderPath + sub);
        const juce::File home (instrument.getFullPathName() + sub);
        if (waiting.exists() && ! home.exists())
        {
            instrument.createDirectory();
            moveInPreliminaryFolder (owner, waiting, home);
        }
    }
    // The folders' new names reach the disk before the record says they are back.
    FolderSyncs moved;
    moved.add (instrument);
    moved.add (instrument.getParentDirectory());
    moved.syncAll();
    owner->runRecord.noteBack();
}
