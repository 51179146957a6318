#include "FetchAhead.h"

#include "system/TargetNames.h"

#include <algorithm>

void FetchAhead::fill (int newPhase, int current, int count, int depth, const Plan& plan, const juce::File& currentPart,
                       const std::function<void()>& onEnded)
{
    if (newPhase != phase)
    {
        clear();
        phase = newPhase;
        nextToPlan = 0;
    }

    // Entries the walk has passed without taking their transfer are dropped; the current one
    // may still be taken by the walk's next tick.
    ahead.erase (std::remove_if (ahead.begin(), ahead.end(), [&] (const Ahead& a) { return a.index < current; }),
                 ahead.end());

    // Files that have arrived wait for the walk without holding back the next ones: `depth`
    // transfers keep running (at least one a connection of the pool, besides the walk's own), within a bounded window.
    const int running = depth > 0 ? juce::jmax (depth, Transfer::connectionsWanted()) : 0;
    const int window = running * windowPerRunning;
    const auto stillRunning = [this] {
        return (int)std::count_if (ahead.begin(), ahead.end(),
                                   [] (const Ahead& a) { return ! a.transfer->isFinished(); });
    };
    nextToPlan = juce::jmax (nextToPlan, current + 1);
    while ((int)ahead.size() < window && stillRunning() < running && nextToPlan < count)
    {
        const int index = nextToPlan++;
        if (auto planned = plan (index))
        {
            // Two entries for the same file: the later one waits for the walk.
            const auto samePart = [&] (const juce::File& other)
            { return sameNameOnTarget (other.getFullPathName(), planned->partFile.getFullPathName()); };
            const bool busy = samePart (currentPart) ||
                              std::any_of (ahead.begin(), ahead.end(),
                                           [&] (const Ahead& a) { return samePart (a.transfer->partFile()); });
            if (busy)
                continue;
            planned->partFile.getParentDirectory().createDirectory();
            ahead.push_back ({ index, std::make_unique<Transfer> (planned->url, planned->partFile, planned->resumeFrom,
                                                                  onEnded, 0, phase == soundFilePhase) });
        }
    }
}

std::unique_ptr<Transfer> FetchAhead::take (const juce::String& url, const juce::File& partFile)
{
    for (auto it = ahead.begin(); it != ahead.end(); ++it)
    {
        if (it->transfer->url() == url && it->transfer->partFile() == partFile)
        {
            auto transfer = std::move (it->transfer);
            ahead.erase (it);
            return transfer;
        }
    }
    return nullptr;
}

void FetchAhead::clear() { ahead.clear(); }

void FetchAhead::forEachTransfer (const std::function<void (const Transfer&)>& visit) const
{
    for (auto& a : ahead)
        visit (*a.transfer);
}
