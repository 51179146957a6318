#include "FetchingAhead.h"

#include "MainComponent.h"
#include "Settings.h"
#include "DiskFull.h"
#include "Wakeups.h"
#include "engine/RunRecording.h"

namespace
{
/** The plan, with what an interrupted run left of each file. */
FetchAhead::Plan withResumePoints (MainComponent* owner, const FetchAhead::Plan& plan)
{
    return [owner, plan] (int index)
    {
        auto planned = plan (index);
        if (! planned)
            return planned;
        // A file a pause stopped goes on from where it stopped; else from what the record says.
        if (const auto paused = owner->aheadPausedFrom.find (planned->partFile.getFullPathName());
            paused != owner->aheadPausedFrom.end())
        {
            planned->resumeFrom = paused->second;
            owner->aheadPausedFrom.erase (paused);
        }
        else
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
