#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

/** The catalogue lists of one job, fetched side by side, each after its own reachability probe
    (the Version file), so that the job's walk through the lists in their order waits for the
    slowest of them rather than for the sum of their round trips. Only a complete response is
    kept; anything else leaves that list to the walk's own fetch and its retries. The bodies
    held together stay within settings().listBytesAheadAtMost: one that would pass it is
    likewise left to the walk, which fetches one list at a time. Created,
    asked and destroyed on the worker thread; each fetch runs on a thread of its own. */
class ListsAhead
{
public:
    explicit ListsAhead (const juce::StringArray& urls);

    /** Stops what is still under way and waits for it. */
    ~ListsAhead();

    /** The body of a complete response for url, once its fetch has ended; nothing when it
        failed, was never started, or the worker is asked to stop meanwhile. */
    std::optional<juce::MemoryBlock> take (const juce::String& url);

private:
    struct Fetch
    {
        juce::String url;
        std::atomic<bool> done{ false };
        bool complete = false;
        juce::MemoryBlock body;
        std::thread thread;
    };
    std::atomic<size_t> held{ 0 }; // bytes of the bodies fetched and not yet taken
    std::vector<std::unique_ptr<Fetch>> fetches;
    std::atomic<bool> stopping{ false };

    JUCE_DECLARE_NON_COPYABLE (ListsAhead)
};
