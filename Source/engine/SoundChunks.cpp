#include "SoundChunks.h"

#include "Completion.h"
#include "catalogue/LibraryLayout.h"
#include "InstallSteps.h"
#include "MainComponent.h"
#include "engine/RunRecording.h"
#include "StateMachine.h"
#include "Supervision.h"
#include "system/Log.h"
#include "ui/Display.h"

namespace
{
bool chunkIsSkipped (MainComponent* owner, const file5formats& e)
{
    if (owner->selfCheck.isWalkingAgain())
        return passedOverInWalkAgain (owner, RunSelfCheck::soundFileKey (e.path, e.name));
    const bool notNewer =
        ! libraryLayout::isNewerThan (e, owner->versionOnDisk) && ! owner->entriesToFetchAgain.contains (e.name);
    return notNewer || (libraryLayout::isPremiumOnly (e) && ! owner->premiumInstallation) ||
           soundFileIsInPlace (owner, e);
}

juce::String soundsFolder (MainComponent* owner, const file5formats& e)
{
    return owner->preliminaryFolderPath + "/" + libraryLayout::soundsFolderOf (e);
}

// The server's name differs from the local one: the file comes as webName plus ".dat" and is saved
// as e.name. Its part file follows the URL, so webName "a17" gives "a17.dat.part".
juce::String chunkUrl (MainComponent* owner, const file5formats& e)
{
    return e.urlPrefix + "/" + owner->serverFolders[e.where] + "/sounds/" + e.webName + ".dat";
}

/** A chunk the walk passes over: not newer than the library, premium material in a standard
    installation, or not on the server (its exist text lacks "true"). */
bool chunkIsPassedOver (MainComponent* owner, const file5formats& e)
{
    return chunkIsSkipped (owner, e) || ! libraryLayout::isOnTheServer (e);
}

} // namespace

// Shared with the progress count, so that the total and the walk judge an entry alike.
bool soundFileIsFetched (MainComponent* owner, const file5formats& e) { return ! chunkIsPassedOver (owner, e); }

namespace
{
void fetchChunksAhead (MainComponent* owner)
{
    fetchAheadInPhase (owner, (int)owner->chunkEntries.size(),
                       [owner] (int index) -> std::optional<FetchAhead::Planned>
                       {
                           const auto& e = owner->chunkEntries[(size_t)index];
                           if (chunkIsPassedOver (owner, e))
                               return std::nullopt;
                           const auto url = chunkUrl (owner, e);
                           // A sound file is recorded as done once here: on the disk before it counts as whole.
                           return FetchAhead::Planned{
                               url, partFileFor (juce::File (soundsFolder (owner, e) + "/" + e.name), url), {}, true
                           };
                       });
}

void startChunk (MainComponent* owner, const file5formats& e)
{
    const auto sounds = soundsFolder (owner, e);
    owner->currentUrlText = chunkUrl (owner, e);
    writeStringToDisk (owner, "\nbig7 " + e.name);
    owner->downloadTarget = juce::File (sounds + "/" + e.name);
    // Needs currentUrlText, set above. An entry left out here never sets currentUrl, so the next
    // tick starts the following entry.
    if (leftOutForItsHost (owner, e.name))
    {
        ++owner->entryIndex;
        return;
    }
    // The part file is written beside the target, so the folder has to exist before the transfer
    // starts.
    juce::File (sounds).createDirectory();
    writeStringToDisk (owner, "\nbig URL " + owner->currentUrlText);
    writeStringToDisk (owner, "\nbig localFile " + owner->downloadTarget.getFullPathName());
    // The file already there (an update's earlier version) stays until its successor replaces
    // it whole: a file the server lacks never costs the library the one it had.

    startTransfer (owner);
    if (owner->downloadTask == nullptr)
    {
        restartTransfer (owner);
        writeStringToDisk (owner, "\nbig8 reestablish download");
    }
}

void superviseChunk (MainComponent* owner, const file5formats& e)
{
    // Cases that leave entryIndex alone retry the same chunk; the caller compares the index to see
    // whether the walk moved on.
    switch (checkTransfer (owner))
    {
        case TransferCheck::noTask:
            restartTransfer (owner);
            writeStringToDisk (owner, "\nbig9 downloadTask null");
            break;

        case TransferCheck::error:
            writeStringToDisk (owner, "\nbig10 download error");
            logErrorStatus (owner);
            // Either notes the entry as missing and drops its task, or plans the wait that
            // restartTransfer below then uses.
            if (transferFailedForGood (owner, e.name))
            {
                owner->currentUrl.reset();
                ++owner->entryIndex;
                break;
            }
            restartTransfer (owner);
            break;

        case TransferCheck::shortFile:
            writeStringToDisk (owner, "\nbig11 download incomplete " + juce::String (owner->downloadTarget.getSize()) +
                                          " " + juce::String (owner->expectedLength));
            restartTransfer (owner);
            break;

        case TransferCheck::finished:
            writeStringToDisk (owner, "\nbig download finished");
            // Reads the size of downloadTarget, so it has to run before the next chunk changes the
            // target.
            noteFileArrived (owner);
            recordSoundFile (owner, e);
            owner->downloadTask.reset();
            // Left set, it would make the next tick supervise the following entry instead of
            // starting it.
            owner->currentUrl.reset();
            ++owner->entryIndex;
            break;

        case TransferCheck::running:
            checkSpeed (owner);
            owner->step4Label.setText ("4. downloading " + e.name + progressTail (owner), juce::dontSendNotification);
            break;
    }
}
} // namespace

void prepareDownloadingSounds (MainComponent* owner)
{
    const auto p = owner->preliminaryFolderPath;
    for (auto& group : juce::File (p + "/data/groups").findChildFiles (juce::File::findDirectories, false, "*"))
    {
        if (group.findChildFiles (juce::File::findDirectories, false, "*").isEmpty())
        {
            showComment (owner, "Installation cancelled");
            owner->tickInterval = -1;
            return;
        }
    }

    juce::File (p + "/download").deleteRecursively();
    owner->installStep = installSteps::soundFiles;
    owner->entryIndex = 0;

    owner->commentLabel.setFont (plainFont (16.0f));
    setMainPackageLines (owner);
    setStatusLine (owner->step3Label, "3. instruments downloaded", juce::Colours::black);
    setStatusLine (owner->step4Label, "4. download sounds", juce::Colours::black);

    owner->currentUrl.reset();
    owner->fetchAhead.clear();
    owner->tickInterval = 100;
}

namespace
{
/** One look at the file in hand: returns the wait before the next look, or -1 once the walk
    has ended and the report is up. */
int lookAtFileInHand (MainComponent* owner)
{
    const auto& entries = owner->chunkEntries;
    const int n = (int)entries.size();

    if (owner->entryIndex >= n)
    {
        solVarine_successfully_installed (owner);
        return -1;
    }

    const auto& e = entries[(size_t)owner->entryIndex];
    int rearm = 0;
    const bool passedOver = chunkIsSkipped (owner, e) || (owner->currentUrl == nullptr && chunkIsPassedOver (owner, e));
    if (passedOver)
    {
        // Skipped, or not on the server (its exist text lacks "true"): pass over it at once.
        ++owner->entryIndex;
    }
    else if (owner->currentUrl != nullptr)
    {
        // A chunk that has arrived is followed at once by the next; only waiting takes the interval.
        const int before = owner->entryIndex;
        superviseChunk (owner, e);
        rearm = owner->entryIndex != before ? 0 : 200;
    }
    else
    {
        startChunk (owner, e);
        rearm = intervalFor (owner, 200);
    }

    if (owner->entryIndex >= n)
    {
        solVarine_successfully_installed (owner);
        return -1;
    }
    // After every look at a file the walk fetches or waits for, as when each look took a tick:
    // the files planned ahead follow the walk file by file (planned only at the tick's end, a
    // connection held to a slow rate was left idle for want of its next file, and such a link
    // took half as long again).
    if (! passedOver)
        fetchChunksAhead (owner);
    return rearm;
}
} // namespace

void runSoundChunkStep (MainComponent* owner)
{
    // Files fetched ahead are whole long before the walk reaches them, and a timer tick a file
    // would hold the walk to the timer's pace: one tick takes every look that needs no wait,
    // for a few milliseconds at most, so the window stays responsive.
    constexpr double tickBudgetMs = 4.0;
    constexpr int looksPerTick = 512;
    const auto tickStart = juce::Time::getMillisecondCounterHiRes();
    for (int looks = 1;; ++looks)
    {
        const int rearm = lookAtFileInHand (owner);
        if (rearm < 0)
            return;
        const bool budgetSpent =
            looks >= looksPerTick || juce::Time::getMillisecondCounterHiRes() - tickStart >= tickBudgetMs;
        if (rearm > 0 || budgetSpent || owner->installStep != installSteps::soundFiles)
        {
            owner->startTimer (rearm);
            return;
        }
    }
}
