#pragma once

#include <juce_core/juce_core.h>

/** The wait before the next attempt at one thing that keeps failing (a file, a list, a
    package): the first wait from the settings (about a second), doubled after each next
    consecutive failure up to the cap (about a minute), each varied at random by up to a fifth
    so that many installers do not come back in step. A Retry-After the server sent is taken
    instead when it is longer, up to retryAfterLimitMs. Progress starts it over. Not thread-safe:
    one owner. */
class Backoff
{
public:
    static constexpr int retryAfterLimitMs = 10 * 60 * 1000;

    /** Counts a failure; the milliseconds to wait before the next attempt. retryAfterMs is the
        server's Retry-After, or -1. */
    int failed (int retryAfterMs = -1);

    /** Progress was made: the next failure waits the first wait again. */
    void reset() { failures = 0; }

    int consecutiveFailures() const { return failures; }

    /** The wait after the given number of consecutive failures, without jitter. */
    static int nominalWaitMs (int consecutiveFailures);

private:
    int failures = 0;
    juce::Random random;
};

/** Milliseconds a Retry-After value asks for (delta-seconds or an HTTP date), -1 when absent or
    not understood. */
int retryAfterMs (const juce::String& headerValue);
