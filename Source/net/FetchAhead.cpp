#include "FetchAhead.h"

#include "system/TargetNames.h"

#include <algorithm>

namespace
{
juce::String partKeyOf (const juce::File& partFile) { return targetNameKey (partFile.getFullPathName()); }
} // namespace

void FetchAhead::fill (int newPhase, int current, int count, int depth, const Plan& planOf,
                       const juce::File& currentPart, const std::function<void()>& onEnded)
{
    if (newPhase != phase)
    {
        // What was started ahead for this phase (or a later one) stays; an earlier phase's is dropped.
        phase = newPhase;
        ahead.erase (std::remove_if (ahead.begin(), ahead.end(), [&] (const Ahead& a) { return a.phase < phase; }),
                     ahead.end());
        nextToPlan.erase (nextToPlan.begin(), nextToPlan.lower_bound (phase));
    }

    // Entries the walk has passed without taking their transfer are dropped; the current one
    // may still be taken by the walk's next tick.
    ahead.erase (std::remove_if (ahead.begin(), ahead.end(),
                                 [&] (const Ahead& a) { return a.phase == phase && a.index < current; }),
                 ahead.end());

    auto& next = nextToPlan[phase];
    next = juce::jmax (next, current + 1);
    plan (phase, count, depth, planOf, currentPart, onEnded);
}

void FetchAhead::fillLaterPhase (int laterPhase, int walkPhaseCount, int count, int depth, const Plan& planOf,
                                 const juce::File& currentPart, const std::function<void()>& onEnded)
{
    const auto walkPlanned = nextToPlan.find (phase);
    if (laterPhase <= phase || (walkPlanned != nextToPlan.end() && walkPlanned->second < walkPhaseCount))
        return;
    plan (laterPhase, count, depth, planOf, currentPart, onEnded);
}

void FetchAhead::plan (int forPhase, int count, int depth, const Plan& planOf, const juce::File& currentPart,
                       const std::function<void()>& onEnded)
{
    // Files that have arrived wait for the walk without holding back the next ones: `depth`
    // transfers keep running (at least one a connection of the pool, besides the walk's own), within a bounded window.
    const int running = depth > 0 ? juce::jmax (depth, Transfer::connectionsWanted()) : 0;
    const int window = running * windowPerRunning;
    const auto stillRunning = [this] {
        return (int)std::count_if (ahead.begin(), ahead.end(),
                                   [] (const Ahead& a) { return ! a.transfer->isFinished(); });
    };
    auto& next = nextToPlan[forPhase];
    juce::String currentKey; // asked for once something is planned
    while ((int)ahead.size() < window && stillRunning() < running && next < count)
    {
        const int index = next++;
        if (auto planned = planOf (index))
        {
            // Two entries for the same file: the later one waits for the walk.
            auto key = partKeyOf (planned->partFile);
            if (currentKey.isEmpty())
                currentKey = partKeyOf (currentPart);
            const bool busy = key == currentKey || std::any_of (ahead.begin(), ahead.end(),
                                                                [&] (const Ahead& a) { return a.partKey == key; });
            if (busy)
                continue;
            planned->partFile.getParentDirectory().createDirectory();
            ahead.push_back ({ forPhase, index,
                               std::make_unique<Transfer> (planned->url, planned->partFile, planned->resumeFrom,
                                                           onEnded, 0, planned->syncWhenWhole, notes),
                               std::move (key) });
        }
    }
}

std::unique_ptr<Transfer> FetchAhead::take (const juce::String& url, const juce::File& partFile)
{
    // Two entries whose files have one name (their part files too), one planned while the other
    // was to be skipped: the walk's transfer is the one that writes the part file from now on.
    if (ahead.empty())
        return nullptr;
    const auto key = partKeyOf (partFile);
    ahead.erase (std::remove_if (ahead.begin(), ahead.end(),
                                 [&] (const Ahead& a) { return a.transfer->url() != url && a.partKey == key; }),
                 ahead.end());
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

void FetchAhead::clear()
{
    ahead.clear();
    nextToPlan.clear();
    phase = -1;
}

std::map<juce::String, ResumePoint> FetchAhead::stopAll()
{
    std::map<juce::String, ResumePoint> stopped;
    for (auto& a : ahead)
    {
        const auto part = a.transfer->partFile().getFullPathName();
        stopped[part] = resumePointAfterStopping (a.transfer);
    }
    clear();
    return stopped;
}

void FetchAhead::forEachTransfer (const std::function<void (const Transfer&)>& visit) const
{
    for (auto& a : ahead)
        visit (*a.transfer);
}
