#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

/** The rate the user allows the whole run, over every transfer on every lane and host at once:
    each transfer takes the bytes it receives from one bucket that fills at the limit. A transfer
    that finds the bucket empty is paused by its lane (curl keeps what it had received) and
    continued once the bucket has filled again; a paused transfer is no stalled one, for curl's
    low-speed check as for the run's stall watch. Any thread. */
class RateLimit
{
public:
    /** The one limit all transfers share. */
    static RateLimit& forAllTransfers();

    /** Holds the received rate to this many bytes a second; 0 lifts the limit. */
    void limitTo (juce::int64 bytesPerSecond);

    juce::int64 bytesPerSecond() const;

    /** Takes `bytes` now (the bucket may go below empty by one delivery); false when it is
        empty, and the caller pauses. Always true without a limit. */
    bool take (juce::int64 bytes, double nowMs);

    /** Milliseconds until the bucket holds bytes again: 0 when it does now, or without a limit. */
    int msUntilAvailable (double nowMs);

    /** How long a burst the bucket holds: the rate over any few seconds stays within a few per
        cent of the limit, and a delivery of curl's (16 KB at most) always fits. */
    static constexpr double burstMs = 200.0;

private:
    void refill (double nowMs);

    mutable std::mutex lock;
    juce::int64 rate = 0;
    double tokens = 0.0, lastRefillMs = 0.0;
};
