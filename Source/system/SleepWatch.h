#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Tells that the computer slept between two looks: the wall clock went on while the clock
    that counts the program's running time (stopped during sleep, on macOS as on Linux) did not.
    Connections a sleep cut sit out the stall time otherwise; a run starts them again at once.
    Message thread. */
class SleepWatch
{
public:
    /** A sleep longer than this between two looks counts (connections outlive a short one). */
    static constexpr juce::int64 sleepMsAtLeast = 10000;

    /** Whether the computer slept since the last look, by the clocks as they stand now. */
    bool sleptSinceLastLook();

    /** The same for the given clocks' readings, in milliseconds. */
    bool sleptSinceLastLook (juce::int64 wallMs, juce::int64 runningMs);

private:
    std::optional<juce::int64> lastDifference; // wall clock minus running time at the last look
};
