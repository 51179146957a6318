#include "InstrumentSteps.h"

#include "MainComponent.h"
#include "catalogue/LibraryLayout.h"
#include "InstallSteps.h"
#include "Settings.h"
#include "engine/RunRecording.h"
#include "StateMachine.h"
#include "Supervision.h"
#include "net/ServerRequests.h"
#include "system/CreatedFiles.h"
#include "system/Log.h"
#include "worker/UnzipWorker.h"

namespace
{
using libraryLayout::partName;
} // namespace

bool instrumentEntryIsSkipped (MainComponent* owner, const file5formats& e, bool part)
{
    // A walk again fetches what the run's check found missing, and only that.
    if (owner->selfCheck.isWalkingAgain())
        return passedOverInWalkAgain (owner, part ? RunSelfCheck::partKey (e.path, e.partType, e.partIndex)
                                                  : RunSelfCheck::instrumentKey (e.path, e.name));
    // A part is fetched again with its instrument: building the instrument anew takes its parts.
    const bool listed =
        owner->entriesToFetchAgain.contains (e.name) || (part && owner->entriesToFetchAgain.contains (partName (e)));
    const bool notNewer = e.lastChanged <= owner->versionOnDisk && ! listed;
    return notNewer || (part ? partIsInPlace (owner, e) : instrumentIsInPlace (owner, e));
}

namespace
{

/** Whether the worker's job has ended, read once a tick: the job may end while the tick runs,
    and a tick that saw it running and then not would take its package for one just arrived. */
bool jobHasEnded (MainComponent* owner)
{
    const bool ended = owner->workerFinished.load (std::memory_order_acquire);
    if (settings().tickReadTheWorker)
        settings().tickReadTheWorker();
    return ended;
}

/** The entry after the current one is skipped, and nothing is being unpacked. */
bool nextEntryIsSkipped (MainComponent* owner, const std::vector<file5formats>& entries, bool parts, bool jobEnded)
{
    const auto next = (size_t)(owner->entryIndex + 1);
    return next < entries.size() && jobEnded && instrumentEntryIsSkipped (owner, entries[next], parts);
}

/** An unpacking job that has ended well has put its entry in place: the entry it was handed,
    whatever the walk is at. */
void recordEndedUnpacking (MainComponent* owner, bool jobEnded)
{
    if (owner->entryUnpacking && jobEnded && ! owner->packageBroken)
    {
        owner->entryUnpacking = false;
        const auto& job = owner->unzipWorker->job;
        if (owner->entryPlaced)
        {
            recordUnpacked (owner, job.step == installSteps::bigInstruments, job.entry);
            return;
        }
        // The job could not place it (its folder could not be made, say): it is missing, and
        // what waited aside goes back.
        noteMissing (owner, job.step == installSteps::bigInstruments ? partName (job.entry) : job.entry.name,
                     "(not placed)");
        putAsideFoldersBack (owner);
    }
}

/** The package of the entry at entryIndex has arrived: one job unpacks it, once. */
void startUnpacking (MainComponent* owner)
{
    owner->entryUnpacking = true;
    owner->workerFinished.store (false);
    startWorkerJob (owner);
}

/** A package that has arrived waits while a job is in hand: the current entry's own (its end
    is taken at the next tick), or the last one's thread still winding down. */
bool unpackingInHand (MainComponent* owner) { return owner->entryUnpacking || workerIsRunning (owner); }

juce::String counter (MainComponent* owner, const std::vector<file5formats>& entries)
{
    // The index counts from 0: the first of 12 entries reads 0/12, and 12/12 appears once the walk
    // has passed the last.
    return juce::String (owner->entryIndex) + "/" + juce::String ((int)entries.size());
}

// Folder f, webName w and suffix .a2 give /f/instruments/w.a2.zip on the server; an instrument's
// own package has an empty suffix.
juce::String packageUrl (MainComponent* owner, const file5formats& e, const juce::String& suffix)
{
    return serverUrl ("/" + owner->serverFolders[e.where] + "/instruments/" + e.webName + suffix + ".zip");
}

/** Moves an instrument's earlier sound files aside and removes its old folder. The folder is
    kept when its sounds cannot be moved aside: sound files are never thrown away. False when a
    link stands on the way to the folder: nothing is done there, and nothing may be unpacked. */
bool clearInstrumentFolder (MainComponent* owner, const file5formats& e)
{
    const auto p = owner->preliminaryFolderPath;
    const juce::File folder (p + "/" + libraryLayout::instrumentFolderOf (e));
    const juce::File sounds (p + "/" + libraryLayout::soundsFolderOf (e));

    // A link on the way (planted by another user of a shared or external drive) would have the
    // folder cleared, or its sounds moved, wherever it leads.
    if (! isInsideWithoutLinks (juce::File (p), folder))
    {
        writeStringToDisk (owner, "\nkeeping " + folder.getFullPathName() + ": a symbolic link stands on its way");
        return false;
    }
    recordRebuilt (owner, e.path);
    if (sounds.exists())
        recordAside (owner, e.path);
    if (sounds.exists() && ! sounds.moveFileTo (juce::File (p + "/sounds")))
    {
        writeStringToDisk (owner, "\nkeeping " + folder.getFullPathName() + ": its sounds could not be moved aside");
        return true;
    }
    folder.deleteRecursively();
    return true;
}

juce::File instrumentPackage (MainComponent* owner, const file5formats& e)
{
    return juce::File (owner->preliminaryFolderPath + "/" + e.name + ".zip");
}

juce::String partSuffix (const file5formats& e) { return "." + e.partType + e.partIndex; }

/** The current instrument or part could not be had (it has been logged and noted missing): what
    waited aside goes back, and the walk goes on with the next entry at once. */
void leaveOutEntry (MainComponent* owner)
{
    // entryIndex stays as it is. With workerFinished true and entryUnpacking false, the next tick
    // records nothing and moves on; if packageBroken stayed true, that tick would handle the same
    // package as broken again.
    putAsideFoldersBack (owner);
    owner->entryUnpacking = false;
    owner->packageBroken = false;
    owner->currentUrl.reset();
    owner->workerFinished.store (true);
    owner->startTimer (0);
}

/** What the walk through instruments or parts will fetch for an entry: the packages newer than
    the installed library (the others are skipped). */
FetchAhead::Plan packagePlan (MainComponent* owner, const std::vector<file5formats>& entries, bool parts)
{
    // The list is captured by reference, so it must outlive the plan. The callers pass the owner's
    // own lists; a temporary one would be left dangling.
    return [owner, &entries, parts] (int index) -> std::optional<FetchAhead::Planned>
    {
        const auto& e = entries[(size_t)index];
        if (instrumentEntryIsSkipped (owner, e, parts))
            return std::nullopt;
        const auto url = packageUrl (owner, e, parts ? partSuffix (e) : juce::String());
        const auto target =
            parts ? juce::File (owner->preliminaryFolderPath + "/download/files.zip") : instrumentPackage (owner, e);
        // URL and target must match those that startNextInstrument and startNextPart set for the
        // same entry. All parts share the target files.zip, so only the URL can tell their part
        // files apart.
        return FetchAhead::Planned{ url, partFileFor (target, url) };
    };
}

void fetchInstrumentsAhead (MainComponent* owner, const std::vector<file5formats>& entries, bool parts)
{
    fetchAheadInPhase (owner, (int)entries.size(), packagePlan (owner, entries, parts));
    // The parts' packages wait in the download folder, which nothing touches before their walk.
    if (! parts)
        fetchAheadInLaterPhase (owner, 5, (int)entries.size(), (int)owner->bigInstrumentEntries.size(),
                                packagePlan (owner, owner->bigInstrumentEntries, true));
}

void startNextInstrument (MainComponent* owner)
{
    const auto& entries = owner->instrumentEntries;
    const auto p = owner->preliminaryFolderPath;

    writeStringToDisk (owner, "\ndownloadingInstruments1 delete old " + owner->downloadTarget.getFullPathName());
    owner->downloadTask.reset();
    owner->downloadTarget.deleteFile();
    // Past the last entry the index equals the list's size: no transfer starts, and
    // runInstrumentStep ends the walk in the same call. An empty list gets there at once, going
    // from -1 to 0.
    ++owner->entryIndex;
    writeStringToDisk (owner, "\nicounter " + counter (owner, entries) + " " +
                                  (workerIsRunning (owner) ? "unzip is running" : "unzip is not running") + " " +
                                  (owner->currentUrl == nullptr ? "current URL is null" : "currentURL is not null"));

    if (owner->entryIndex < (int)entries.size())
    {
        const auto& e = entries[(size_t)owner->entryIndex];
        // False from the download on, not just from the unpacking: otherwise the next tick would
        // take the entry for done and start another one.
        owner->workerFinished.store (false);
        owner->currentUrlText = packageUrl (owner, e, {});
        writeStringToDisk (owner, "\n inst0 " + counter (owner, entries) + " " + e.name);
        owner->downloadTarget = instrumentPackage (owner, e);
        startTransfer (owner);
    }
    owner->tickInterval = intervalFor (owner, 200);
}

// Unlike an instrument, a part has its instrument's folder rearranged before its download starts.
// If the part is then left out, leaveOutEntry must put the folders back.
void startNextPart (MainComponent* owner)
{
    const auto& entries = owner->bigInstrumentEntries;
    const auto p = owner->preliminaryFolderPath;

    owner->downloadTask.reset();
    owner->downloadTarget.deleteFile();
    ++owner->entryIndex;

    if (owner->entryIndex < (int)entries.size())
    {
        const auto& e = entries[(size_t)owner->entryIndex];
        owner->workerFinished.store (false);
        owner->tickInterval = 100;

        // The part job unpacks into the instrument's folder; its other sub-folders wait in P.
        recordAside (owner, e.path);
        // The names are appended without a separator, so each must bring its own leading slash.
        for (auto* sub : instrumentSubFolders)
            juce::File (p + "/data/groups/" + e.path + sub).moveFileTo (juce::File (p + sub));

        juce::File (p + "/download").createDirectory();
        owner->currentUrlText = packageUrl (owner, e, partSuffix (e));
        writeStringToDisk (owner, "\nbig0" + e.name);
        owner->downloadTarget = juce::File (p + "/download/files.zip");
        writeStringToDisk (owner, "\nbig1 " + counter (owner, entries) + " " + p + "/download/files.zip");
        startTransfer (owner);
        writeStringToDisk (owner, "\nbig2 " + owner->downloadTarget.getFullPathName());
    }
    owner->tickInterval = 100;
}
} // namespace

void recordUnpackingEndedWhilePaused (MainComponent* owner)
{
    recordEndedUnpacking (owner, owner->workerFinished.load (std::memory_order_acquire));
}

void fetchFirstInstrumentsAhead (MainComponent* owner)
{
    const auto& entries = owner->instrumentEntries;
    fetchAheadInLaterPhase (owner, 4, 0, (int)entries.size(), packagePlan (owner, entries, false));
}

void runInstrumentStep (MainComponent* owner)
{
    const auto& entries = owner->instrumentEntries;
    const int n = (int)entries.size();
    const bool jobEnded = jobHasEnded (owner);

    if (jobEnded && owner->packageBroken)
    {
        owner->entryUnpacking = false; // its end is taken here: the package is unpacked or fetched again
        if (unpackAgainOnceSpaceIsFreed (owner))
        {
            // The package is here whole: the next tick unpacks it again, as when it arrived.
            noteFileTakenBack (owner);
            owner->startTimer (5000);
            return;
        }
        if (packageFailedForGood (owner, entries[(size_t)owner->entryIndex].name))
        {
            leaveOutEntry (owner);
            return;
        }
        refetchBrokenPackage (owner, "\ndownloadingInstruments fetched again " + counter (owner, entries) + " " +
                                         entries[(size_t)owner->entryIndex].name);
        owner->startTimer (200);
        return;
    }
    recordEndedUnpacking (owner, jobEnded);

    if (nextEntryIsSkipped (owner, entries, false, jobEnded))
    {
        writeStringToDisk (owner, "\nskip delete old " + owner->downloadTarget.getFullPathName());
        owner->downloadTarget.deleteFile();
        ++owner->entryIndex;
        writeStringToDisk (owner, "\nskip " + counter (owner, entries));
        owner->startTimer (0);
        return;
    }

    if (jobEnded)
    {
        startNextInstrument (owner);
    }
    else
    {
        const auto& e = entries[(size_t)owner->entryIndex];
        switch (checkTransfer (owner))
        {
            case TransferCheck::noTask:
                writeStringToDisk (owner, "\ndownloadingInstruments reEstablishDownload " + counter (owner, entries) +
                                              " " + e.name);
                restartTransfer (owner);
                owner->tickInterval = 200;
                break;

            case TransferCheck::error:
                writeStringToDisk (owner,
                                   "\ndownloadingInstruments hadError " + counter (owner, entries) + " " + e.name);
                logErrorStatus (owner);
                if (transferFailedForGood (owner, e.name))
                {
                    leaveOutEntry (owner);
                    return;
                }
                restartTransfer (owner);
                owner->startTimer (200);
                return;

            case TransferCheck::shortFile:
                writeStringToDisk (owner,
                                   "\ndownloadingInstruments incomplete " + counter (owner, entries) + " " + e.name);
                restartTransfer (owner);
                owner->tickInterval = 200;
                break;

            case TransferCheck::running:
                checkSpeed (owner);
                owner->step3Label.setText ("3. downloading " + e.name + progressTail (owner),
                                           juce::dontSendNotification);
                owner->tickInterval = 200;
                break;

            case TransferCheck::finished:
                if (unpackingInHand (owner))
                {
                    owner->tickInterval = 100;
                    break;
                }
                writeStringToDisk (owner, "\ndownloadingInstruments unzip " + counter (owner, entries) + " " + e.name);
                noteFileArrived (owner);
                owner->currentUrl.reset();
                owner->step3Label.setText ("3. decompress " + e.name, juce::dontSendNotification);
                // The old folder goes only now that its successor is here: a package the server
                // lacks never costs a library its instrument.
                if (! clearInstrumentFolder (owner, e))
                {
                    // A link planted since the catalogue was read: told with those found then.
                    owner->behindLinks.add ({ MissingEntries::Kind::instrument, e.name, e.name, {} });
                    leaveOutEntry (owner);
                    return;
                }
                startUnpacking (owner);
                owner->tickInterval = 200;
                break;
        }
    }

    if (owner->entryIndex == n)
    {
        owner->downloadTarget.deleteFile();
        owner->downloadTarget = juce::File (owner->preliminaryFolderPath + g_preliminaryFolder);
        owner->downloadTarget.deleteRecursively();
        owner->entryIndex = -1;
        owner->installStep = installSteps::bigInstruments;
        owner->currentUrl.reset();
        owner->workerFinished.store (true);
        owner->tickInterval = 200;
    }
    else
    {
        fetchInstrumentsAhead (owner, entries, false);
    }
    owner->startTimer (owner->tickInterval);
}

void runBigInstrumentStep (MainComponent* owner)
{
    const auto& entries = owner->bigInstrumentEntries;
    const int n = (int)entries.size();
    int rearm = 200;
    const bool jobEnded = jobHasEnded (owner);

    if (jobEnded && owner->packageBroken)
    {
        owner->entryUnpacking = false; // its end is taken here: the package is unpacked or fetched again
        if (unpackAgainOnceSpaceIsFreed (owner))
        {
            noteFileTakenBack (owner);
            owner->startTimer (5000);
            return;
        }
        if (packageFailedForGood (owner, partName (entries[(size_t)owner->entryIndex])))
        {
            leaveOutEntry (owner);
            return;
        }
        refetchBrokenPackage (owner, "\nbig fetched again " + counter (owner, entries) + " " +
                                         owner->downloadTarget.getFullPathName());
        owner->startTimer (200);
        return;
    }
    recordEndedUnpacking (owner, jobEnded);

    if (nextEntryIsSkipped (owner, entries, true, jobEnded))
    {
        owner->downloadTarget.deleteFile();
        ++owner->entryIndex;
        writeStringToDisk (owner, "\nbig skip " + counter (owner, entries));
        owner->tickInterval = 0;
        rearm = 0;
    }
    else if (jobEnded)
    {
        startNextPart (owner);
        rearm = intervalFor (owner, 200);
    }
    else
    {
        const auto& e = entries[(size_t)owner->entryIndex];
        const auto q = owner->downloadTarget.getFullPathName();
        const auto partText = partName (e);
        switch (checkTransfer (owner))
        {
            case TransferCheck::noTask:
                writeStringToDisk (owner, "\nbig3 reEstablishDownload " + counter (owner, entries) + " " + q);
                restartTransfer (owner);
                break;

            case TransferCheck::error:
                writeStringToDisk (owner, "\nbig4 hadError " + counter (owner, entries) + " " + q);
                logErrorStatus (owner);
                if (transferFailedForGood (owner, partName (e)))
                {
                    leaveOutEntry (owner);
                    return;
                }
                restartTransfer (owner);
                break;

            case TransferCheck::shortFile:
                writeStringToDisk (owner, "\nbig5 incomplete " + counter (owner, entries) + " " + q);
                restartTransfer (owner);
                break;

            case TransferCheck::finished:
                if (unpackingInHand (owner))
                    break;
                owner->currentUrl.reset();
                owner->step3Label.setText ("3. decompress " + partText, juce::dontSendNotification);
                writeStringToDisk (owner, "\nbig6 decompress " + counter (owner, entries) + " " + q);
                noteFileArrived (owner);
                startUnpacking (owner);
                break;

            case TransferCheck::running:
                checkSpeed (owner);
                owner->step3Label.setText ("3. downloading " + partText + progressTail (owner),
                                           juce::dontSendNotification);
                break;
        }
        owner->tickInterval = 100;
    }

    if (owner->entryIndex == n)
    {
        owner->downloadTarget.deleteFile();
        prepareDownloadingSounds (owner);
    }
    else
    {
        fetchInstrumentsAhead (owner, entries, true);
    }

    if (owner->tickInterval >= 0)
        owner->startTimer (rearm);
}
