#include "Supervision.h"
#include "catalogue/LibraryLayout.h"
#include "InstallSteps.h"
#include "net/ServerGate.h"

#include "MainComponent.h"
#include "engine/RunRecording.h"
#include "Settings.h"
#include "StateMachine.h"
#include "net/ServerRequests.h"
#include "system/Log.h"
#include "ui/MessageBoxes.h"

namespace
{
void takeAnnouncedLength (MainComponent* owner)
{
    if (owner->downloadTask == nullptr)
        return;
    owner->expectedLength = owner->downloadTask->getTotalLength();
    owner->expectedLengthMB = toWholeMebibytes (owner->expectedLength);
}

void resetStallWatch (MainComponent* owner)
{
    owner->stallWatchLength = -1;
    owner->stallWatchSince = juce::Time::getMillisecondCounter();
}

/** Called on the transfer thread when a transfer ends: the run looks at it at once. Failures
    wait for the next tick: a server that refuses at once must not turn the restarts into a
    busy loop. */
std::function<void()> wakeWhenEnded (MainComponent* owner)
{
    return wakeRunLater (owner,
                         [] (MainComponent* c) { return c->downloadTask != nullptr && c->downloadTask->isComplete(); });
}

void createTask (MainComponent* owner, ResumePoint from, int delayMs = 0)
{
    owner->currentUrl = std::make_unique<juce::URL> (owner->currentUrlText);
    const auto part = partFileFor (owner->downloadTarget, owner->currentUrlText);
    owner->downloadTask = owner->fetchAhead.take (owner->currentUrlText, part);
    // One fetched ahead that met a full disk says nothing of the file or its server, and may have
    // failed long before the walk came to it: the walk tries again at once, from what it wrote.
    if (owner->downloadTask != nullptr && owner->downloadTask->diskWasFull())
    {
        tellDiskIsFull (owner);
        from = resumePointAfterStopping (owner->downloadTask);
        if (! from.canResume())
            forgetPartFile (owner, part);
    }
    if (owner->downloadTask == nullptr)
        owner->downloadTask =
            std::make_unique<Transfer> (owner->currentUrlText, part, from, wakeWhenEnded (owner), delayMs,
                                        owner->installStep == installSteps::soundFiles, owner->writtenFiles);
    resetStallWatch (owner);
}
} // namespace

juce::File partFileFor (const juce::File& target, const juce::String& url)
{
    const auto name = url.fromLastOccurrenceOf ("/", false, false);
    return target.getSiblingFile ((name.isEmpty() ? target.getFileName() : name) + ".part");
}

TransferCheck checkTransfer (MainComponent* owner)
{
    auto* task = owner->downloadTask.get();
    if (task == nullptr)
        return TransferCheck::noTask;

    // The length arrives with the response's head, after the start.
    if (task->getTotalLength() >= 0 && task->getTotalLength() != owner->expectedLength)
        takeAnnouncedLength (owner);

    // Only a server that answered proves the connection is back.
    if (task->statusCode() != 0)
        showNoConnectionOverlay (owner, false);

    // A transfer that ended without any response is one that could not be made; one whose
    // address leads nowhere (a scheme the transport refuses, a redirect loop, a host whose name
    // does not resolve while the server's does) is judged as an error, so that asking again ends.
    if (task->hadError() && task->statusCode() == 0 && ! addressLeadsNowhere (*task))
        return TransferCheck::noTask;
    // An error status is judged once the transfer has ended: the server's back-off learns from
    // it then, and takes its Retry-After.
    if (task->hadError())
        return TransferCheck::error;
    if (! task->isFinished())
        return TransferCheck::running;
    if (! task->placeAs (owner->downloadTarget))
        return TransferCheck::error;
    if (owner->downloadTarget.getSize() < owner->expectedLength)
        return TransferCheck::shortFile;
    return TransferCheck::finished;
}

void startTransfer (MainComponent* owner)
{
    createTask (owner, resumePointFor (owner, partFileFor (owner->downloadTarget, owner->currentUrlText)));
    takeAnnouncedLength (owner);
}

void reEstablishDownload (MainComponent* owner)
{
    writeStringToDisk (owner, "\nreEstablishDownload1");
    // The transfer writes its part file; under the final name stands a package left by an earlier
    // attempt, or in the sound phase the library's earlier version of the file, kept until
    // replaced.
    if (owner->installStep != installSteps::soundFiles)
        owner->downloadTarget.deleteFile();
    // With the disk full, retries come slowly: space is freed on a person's time scale.
    const bool diskFull = noteDiskFull (owner);
    // A failed attempt waits its back-off (the step that saw the failure may have planned it).
    if (owner->nextAttemptWaitMs < 0 && owner->downloadTask != nullptr && owner->downloadTask->hadError())
        owner->nextAttemptWaitMs =
            owner->entryFailures.afterTransferFailure (owner->currentUrlText, *owner->downloadTask).waitMs;
    const auto wait = juce::jmax (diskFull ? 5000 : 0, owner->nextAttemptWaitMs);
    owner->nextAttemptWaitMs = -1;
    const auto part = owner->downloadTask != nullptr ? owner->downloadTask->partFile() : juce::File();
    const auto from = resumePointAfterStopping (owner->downloadTask);
    if (! from.canResume() && part != juce::File())
        forgetPartFile (owner, part); // the next attempt writes it from its start
    owner->currentUrl.reset();
    createTask (owner, from, wait);
    writeStringToDisk (owner, "\nreEstablishDownload2");
}

void restartTransfer (MainComponent* owner)
{
    reEstablishDownload (owner);
    takeAnnouncedLength (owner);
}

namespace
{
/** What the user knows an entry as: its kind and instrument, found in the catalogue by the name
    the run gives it. */
MissingEntries::Entry describedEntry (MainComponent* owner, const juce::String& entryName)
{
    MissingEntries::Entry entry{ MissingEntries::Kind::program, entryName, {}, {} };
    if (entryName == libraryLayout::mainPackageName)
        return entry;
    for (const auto& e : owner->instrumentEntries)
        if (e.name == entryName)
            return { MissingEntries::Kind::instrument, entryName, e.name, {} };
    for (const auto& e : owner->bigInstrumentEntries)
        if (e.name + "." + e.partType + "-" + e.partIndex == entryName)
            return { MissingEntries::Kind::part, entryName, e.name, e.partType + " " + e.partIndex };
    entry.kind = MissingEntries::Kind::soundFile;
    for (const auto& e : owner->chunkEntries)
        if (e.name == entryName)
            entry.instrument = e.path.fromLastOccurrenceOf ("/", false, false);
    return entry;
}
} // namespace

void noteMissing (MainComponent* owner, const juce::String& entryName, const juce::String& detail)
{
    writeStringToDisk (owner, "\nleft out: " + entryName + " " + detail);
    owner->missingEntries.add (describedEntry (owner, entryName));
}

namespace
{
void leaveOut (MainComponent* owner, const juce::String& entryName, const juce::String& reason)
{
    noteMissing (owner, entryName, "(" + reason + ") " + owner->currentUrlText);
    const auto part = owner->downloadTask != nullptr ? owner->downloadTask->partFile() : juce::File();
    owner->downloadTask.reset();
    part.deleteFile();
    owner->nextAttemptWaitMs = -1;
}
} // namespace

bool transferFailedForGood (MainComponent* owner, const juce::String& entryName)
{
    if (owner->downloadTask == nullptr)
        return false;
    const auto next = owner->entryFailures.afterTransferFailure (owner->currentUrlText, *owner->downloadTask);
    if (next.leaveOut)
    {
        leaveOut (owner, entryName, next.reason);
        return true;
    }
    owner->nextAttemptWaitMs = next.waitMs;
    return false;
}

bool leftOutForItsHost (MainComponent* owner, const juce::String& entryName)
{
    if (! owner->entryFailures.hostLeadsNowhere (owner->currentUrlText))
        return false;
    leaveOut (owner, entryName, EntryFailures::nowhereReason);
    return true;
}

bool unpackAgainOnceSpaceIsFreed (MainComponent* owner)
{
    if (! owner->diskFullSeen)
        return false;
    noteDiskFull (owner);
    writeStringToDisk (owner, "\nunpack waits for space " + owner->downloadTarget.getFullPathName());
    owner->packageBroken = false;
    owner->workerFinished.store (false);
    return true;
}

bool packageFailedForGood (MainComponent* owner, const juce::String& entryName)
{
    EntryFailures::Next next;
    if (owner->diskFullSeen)
        return false; // not the package's fault: the restart comes slowly (noteDiskFull)
    if (owner->packageUnwritable)
        next = { true, 0, "cannot be written here" };
    else if (owner->downloadTask != nullptr)
    {
        const auto identity = owner->downloadTask->diskIdentity();
        next =
            owner->entryFailures.afterBrokenPackage (owner->currentUrlText, identity.totalLength, identity.validator);
    }
    owner->packageUnwritable = false;
    if (! next.leaveOut)
    {
        owner->nextAttemptWaitMs = next.waitMs;
        return false;
    }
    owner->packageBroken = false;
    leaveOut (owner, entryName, next.reason);
    return true;
}

void checkSpeed (MainComponent* owner)
{
    auto* task = owner->downloadTask.get();
    if (task == nullptr || task->isFinished())
        return;
    // A transfer that waits for its turn (its back-off, or the server's) is not stalled.
    if (task->isWaiting())
    {
        resetStallWatch (owner);
        return;
    }

    const auto now = juce::Time::getMillisecondCounter();
    const auto length = task->getLengthDownloaded();
    if (length != owner->stallWatchLength)
    {
        owner->stallWatchLength = length;
        owner->stallWatchSince = now;
        return;
    }

    if (now - owner->stallWatchSince >= (juce::uint32) (settings().stallSeconds * 1000.0))
    {
        writeStringToDisk (owner, "\ncheckSpeed stalled at " + juce::String (length) + " " + owner->currentUrlText);
        restartTransfer (owner);
    }
}

void startTransfersAgainAfterSleep (MainComponent* owner)
{
    auto* task = owner->downloadTask.get();
    const bool walkTransfers = task != nullptr && ! task->isFinished() && ! task->isWaiting();
    if (! walkTransfers && owner->fetchAhead.size() == 0)
        return;
    writeStringToDisk (owner, "\nwoke from sleep: transfers started again");
    // Files fetched ahead keep their part files: the next plan asks for the rest of each.
    owner->fetchAhead.clear();
    if (walkTransfers)
        restartTransfer (owner);
}

void logErrorStatus (MainComponent* owner)
{
    if (owner->downloadTask != nullptr && isErrorStatus (owner->downloadTask->statusCode()))
        writeStringToDisk (owner, "\nHTTP status " + juce::String (owner->downloadTask->statusCode()) + " " +
                                      owner->currentUrlText);
}

juce::int64 downloadedMebibytes (MainComponent* owner)
{
    return owner->downloadTask == nullptr ? 0 : toWholeMebibytes (owner->downloadTask->getLengthDownloaded());
}

juce::String progressTail (MainComponent* owner)
{
    // The length as the server announced it, once it has; never a total of 0 before.
    const auto total = owner->downloadTask != nullptr ? owner->downloadTask->getTotalLength() : owner->expectedLength;
    if (total < 0)
        return " " + juce::String (downloadedMebibytes (owner)) + "MB";
    return " " + juce::String (downloadedMebibytes (owner)) + "/" + juce::String (toWholeMebibytes (total)) + "MB";
}

void showNoConnectionOverlay (MainComponent* owner, bool show)
{
    owner->noInternetLabel.setVisible (show);
    owner->noInternetPanel.setVisible (show);
}

namespace
{
/** The plan, with what an interrupted run left of each file. */
FetchAhead::Plan withResumePoints (MainComponent* owner, const FetchAhead::Plan& plan)
{
    return [owner, plan] (int index)
    {
        auto planned = plan (index);
        if (planned)
            planned->resumeFrom = resumePointFor (owner, planned->partFile);
        return planned;
    };
}

/** A file fetched ahead that ends frees its place at once: while the walk waits on its own
    transfer, its tick starts the next one instead of leaving the connection idle until then.
    (Taken over by the walk, the transfer wakes it once complete, as the walk's own do.) */
std::function<void()> wakeWhenAheadEnds (MainComponent* owner)
{
    return wakeRunLater (owner,
                         [] (MainComponent* c)
                         {
                             const auto& t = c->downloadTask;
                             return t != nullptr && (! t->isFinished() || t->isComplete());
                         });
}

/** A file fetched ahead that found the disk full tells the user at once, not only once the walk
    comes to it; the walk tries it again then. */
void tellIfFetchingAheadFoundDiskFull (MainComponent* owner)
{
    bool full = false;
    owner->fetchAhead.forEachTransfer ([&full] (const Transfer& t) { full = full || t.diskWasFull(); });
    if (full)
        tellDiskIsFull (owner);
}

juce::File walksPartFile (MainComponent* owner)
{
    return owner->downloadTask != nullptr ? owner->downloadTask->partFile() : juce::File();
}
} // namespace

void fetchAheadInPhase (MainComponent* owner, int count, const FetchAhead::Plan& plan)
{
    tellIfFetchingAheadFoundDiskFull (owner);
    owner->fetchAhead.fill (owner->installStep, owner->entryIndex, count, settings().filesInFlight,
                            withResumePoints (owner, plan), walksPartFile (owner), wakeWhenAheadEnds (owner));
}

void fetchAheadInLaterPhase (MainComponent* owner, int laterPhase, int walkPhaseCount, int count,
                             const FetchAhead::Plan& plan)
{
    tellIfFetchingAheadFoundDiskFull (owner);
    owner->fetchAhead.fillLaterPhase (laterPhase, walkPhaseCount, count, settings().filesInFlight,
                                      withResumePoints (owner, plan), walksPartFile (owner), wakeWhenAheadEnds (owner));
}

int intervalFor (MainComponent* owner, int waitingInterval)
{
    return owner->downloadTask != nullptr && owner->downloadTask->isComplete() ? 0 : waitingInterval;
}

void refetchBrokenPackage (MainComponent* owner, const juce::String& logText)
{
    owner->packageBroken = false;
    writeStringToDisk (owner, logText);
    noteFileTakenBack (owner);
    owner->workerFinished.store (false);
    // The restart tells the user about a full disk and comes slowly then.
    restartTransfer (owner);
}

bool noteDiskFull (MainComponent* owner)
{
    if (owner->downloadTask != nullptr && owner->downloadTask->diskWasFull())
        owner->diskFullSeen = true;
    if (! owner->diskFullSeen)
        return false;
    owner->diskFullSeen = false;
    tellDiskIsFull (owner);
    return true;
}

void tellDiskIsFull (MainComponent* owner)
{
    if (owner->diskFullShown)
        return;
    owner->diskFullShown = true;
    writeStringToDisk (owner, "\ndisk full");
    showMessageBox (juce::MessageBoxIconType::WarningIcon, "The disk is full",
                    "There is no space left for solVarine in '" + owner->preliminaryFolderPath + "'.\nThe " +
                        (owner->updateMode ? juce::String ("update") : juce::String ("installation")) +
                        " goes on by itself once space is freed.");
}

std::function<void()> wakeRunLater (MainComponent* owner, std::function<bool (MainComponent*)> when)
{
    juce::Component::SafePointer<MainComponent> safe (owner);
    return [safe, when]
    {
        juce::MessageManager::callAsync (
            [safe, when]
            {
                if (auto* c = safe.getComponent(); c != nullptr && (! when || when (c)))
                    wakeRun (c);
            });
    };
}

void wakeRun (MainComponent* owner)
{
    if (owner->isTimerRunning())
        owner->timerCallback();
}
