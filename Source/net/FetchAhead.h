#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Transfer.h"
#include "WrittenFileNotes.h"

/** Transfers started ahead of a run's walk through one catalogue phase (instruments, parts or
    sound files), so that the next files are already arriving while the walk waits for the
    current one; once every entry of the walk's phase has been started, the first files of the
    next phase follow, so that the connections the phase's last files leave idle are used. Each
    writes its part file beside its target and is taken over by the walk when it reaches that
    entry; nothing lands under a final name before then. Message thread. */
class FetchAhead
{
public:
    struct Planned
    {
        juce::String url;
        juce::File partFile;
        ResumePoint resumeFrom{};   // what an interrupted run left of the file
        bool syncWhenWhole = false; // a file the run records as done once here (not a package,
                                    // unpacked and deleted): on the disk before it counts as whole
    };

    /** Where the transfers tell of the whole files they wrote (the run's journal). */
    void noteWrittenFilesIn (std::shared_ptr<WrittenFileNotes> journal) { notes = std::move (journal); }

    static constexpr int windowPerRunning = 4;

    /** What the walk will fetch for an entry, or nothing when it will pass the entry over. */
    using Plan = std::function<std::optional<Planned> (int index)>;

    /** Keeps `depth` transfers (or one for each connection the pool wants, if more) running
        for the entries after `current` that the walk will fetch, never one into the part file
        the walk's own transfer writes; arrived files wait for the walk, up to
        windowPerRunning times as many. A new phase number drops what an earlier phase left;
        what was started ahead for this phase stays. */
    void fill (int phase, int current, int count, int depth, const Plan& plan, const juce::File& currentPart,
               const std::function<void()>& onEnded);

    /** The same for the first entries of a later phase, within what the walk's phase leaves
        free: only once every entry of that phase (`walkPhaseCount` of them) has been planned. */
    void fillLaterPhase (int laterPhase, int walkPhaseCount, int count, int depth, const Plan& plan,
                         const juce::File& currentPart, const std::function<void()>& onEnded);

    /** The transfer started ahead for this URL and part file, if there is one. One started
        ahead into the same part file for another URL is stopped: the walk writes it now. */
    std::unique_ptr<Transfer> take (const juce::String& url, const juce::File& partFile);

    /** Stops every transfer started ahead (their part files stay for a later resume), and
        forgets what was planned. */
    void clear();

    /** Stops every file fetched ahead and forgets it, as clear() does, and tells where each
        stopped (by its part file's path): a pause continues each one from there. */
    std::map<juce::String, ResumePoint> stopAll();

    void forEachTransfer (const std::function<void (const Transfer&)>& visit) const;

    int size() const { return (int)ahead.size(); }

private:
    struct Ahead
    {
        int phase, index;
        std::unique_ptr<Transfer> transfer;
        juce::String partKey; // targetNameKey of the part file's path, worked out once
    };

    void plan (int forPhase, int count, int depth, const Plan& plan, const juce::File& currentPart,
               const std::function<void()>& onEnded);

    std::vector<Ahead> ahead;
    std::shared_ptr<WrittenFileNotes> notes;
    int phase = -1;                // the walk's
    std::map<int, int> nextToPlan; // for each phase: its entries before this one have been planned
};
