#include "StallWatch.h"

#include "MainComponent.h"
#include "Settings.h"
#include "WalkTransfer.h"
#include "system/Log.h"

void checkSpeed (MainComponent* owner)
{
    auto* task = owner->downloadTask.get();
    if (task == nullptr || task->isFinished())
        return;
    // A transfer that waits for its turn (its back-off, or the server's, or the rate limit) is
    // not stalled.
    if (task->isWaiting() || task->isHeldByLimit())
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
