#include "WalkTransfer.h"

#include "MainComponent.h"
#include "InstallSteps.h"
#include "DiskFull.h"
#include "GiveUpVerdicts.h"
#include "Wakeups.h"
#include "engine/RunRecording.h"
#include "net/ServerRequests.h"
#include "StateMachine.h"
#include "system/Log.h"
#include "ui/Display.h"

namespace
{
void takeAnnouncedLength (MainComponent* owner)
{
    if (owner->downloadTask == nullptr)
        return;
    owner->expectedLength = owner->downloadTask->getTotalLength();
    owner->expectedLengthMB = toWholeMebibytes (owner->expectedLength);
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
    // A file fetched ahead that a pause stopped goes on from where it stopped.
    if (const auto paused = owner->aheadPausedFrom.find (part.getFullPathName());
        owner->downloadTask == nullptr && paused != owner->aheadPausedFrom.end())
    {
        from = paused->second;
        owner->aheadPausedFrom.erase (paused);
    }
    if (owner->downloadTask == nullptr)
        owner->downloadTask =
            std::make_unique<Transfer> (owner->currentUrlText, part, from, wakeWhenEnded (owner), delayMs,
                                        owner->installStep == installSteps::soundFiles, owner->writtenFiles);
    resetStallWatch (owner);
}
} // namespace

void resetStallWatch (MainComponent* owner)
{
    owner->stallWatchLength = -1;
    owner->stallWatchSince = juce::Time::getMillisecondCounter();
}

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

void continueTransferFrom (MainComponent* owner, ResumePoint from)
{
    owner->currentUrl.reset();
    createTask (owner, from);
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

void refetchBrokenPackage (MainComponent* owner, const juce::String& logText)
{
    owner->packageBroken = false;
    writeStringToDisk (owner, logText);
    noteFileTakenBack (owner);
    owner->workerFinished.store (false);
    // The restart tells the user about a full disk and comes slowly then.
    restartTransfer (owner);
}
