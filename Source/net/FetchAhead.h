#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Transfer.h"

/** Transfers started ahead of a run's walk through one catalogue phase (instruments, parts or
    sound files), so that the next files are already arriving while the walk waits for the
    current one. Each writes its part file beside its target and is taken over by the walk when
    it reaches that entry; nothing lands under a final name before then. Message thread. */
class FetchAhead
{
public:
    struct Planned
    {
        juce::String url;
        juce::File partFile;
        ResumePoint resumeFrom{}; // what an interrupted run left of the file
    };

    /** The phase whose files the run records as done as they arrive (the others are packages,
        unpacked and deleted): its files are synced to the disk before they count as whole. */
    static constexpr int soundFilePhase = 6;

    static constexpr int windowPerRunning = 4;

    /** What the walk will fetch for an entry, or nothing when it will pass the entry over. */
    using Plan = std::function<std::optional<Planned> (int index)>;

    /** Keeps `depth` transfers (or one for each connection the pool wants, if more) running
        for the entries after `current` that the walk will fetch, never one into the part file
        the walk's own transfer writes; arrived files wait for the walk, up to
        windowPerRunning times as many. A new phase number drops what an earlier phase left. */
    void fill (int phase, int current, int count, int depth, const Plan& plan, const juce::File& currentPart,
               const std::function<void()>& onEnded);

    /** The transfer started ahead for this URL and part file, if there is one. */
    std::unique_ptr<Transfer> take (const juce::String& url, const juce::File& partFile);

    /** Stops every transfer started ahead (their part files stay for a later resume). */
    void clear();

    void forEachTransfer (const std::function<void (const Transfer&)>& visit) const;

    int size() const { return (int)ahead.size(); }

private:
    struct Ahead
    {
        int index;
        std::unique_ptr<Transfer> transfer;
    };
    std::vector<Ahead> ahead;
    int phase = -1;
    int nextToPlan = 0; // entries before this one have been planned already
};
