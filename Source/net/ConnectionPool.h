#pragma once

#include <juce_core/juce_core.h>

/** How many connections to the server the transfers spread over. One HTTP/2 connection can
    carry every transfer, but on a lossy path, or behind a server that shapes each connection,
    one connection is held to one stream's rate: the transfers in flight are spread over
    several, and one more is added while the total rate still grows, up to a fixed most.

    Judged in windows of a few seconds; a window in which the connections mostly lacked work (a
    phase boundary, the walk waiting on an unpacking job) says nothing about the link and is not
    judged. observe() from one thread at a time (the transfer threads take turns under a lock);
    wanted() from any thread. */
class ConnectionPool
{
public:
    static constexpr juce::uint32 windowMs = 2000;
    static constexpr double growthToKeepGrowing = 1.10; // a new connection must add 10 %

    ConnectionPool (int first, int most);

    /** The connections the transfers should spread over now. */
    int wanted() const { return count.load(); }

    /** Takes the bytes received so far by every transfer, at nowMs, with `running` transfers
        in flight; grows the pool at the end of a window that shows the last connection paid. */
    void observe (juce::uint32 nowMs, juce::int64 bytesSoFar, int running);

private:
    const int most;
    std::atomic<int> count;
    bool settled = false;
    bool windowOpen = false;
    int turns = 0, turnsBusy = 0; // observations in the window, and those with every connection busy
    juce::uint32 windowStart = 0;
    juce::int64 bytesAtStart = 0;
    double rateBefore = 0.0; // bytes/s of the last judged window, before the last growth
};
