#include "ConnectionPool.h"

ConnectionPool::ConnectionPool (int first, int mostConnections)
    : most (juce::jmax (1, mostConnections)), count (juce::jlimit (1, juce::jmax (1, mostConnections), first))
{
}

void ConnectionPool::observe (juce::uint32 nowMs, juce::int64 bytesSoFar, int running)
{
    if (settled)
        return;
    if (! windowOpen)
    {
        windowOpen = true;
        turns = turnsBusy = 0;
        windowStart = nowMs;
        bytesAtStart = bytesSoFar;
    }
    ++turns;
    if (running >= count.load())
        ++turnsBusy;
    if (nowMs - windowStart < windowMs)
        return;

    windowOpen = false;
    // Between one file and the next a connection is idle for a moment: that is still a busy
    // window. One in which the connections mostly waited for work is not.
    if (turnsBusy * 4 < turns * 3)
        return;
    const double rate = (double)(bytesSoFar - bytesAtStart) * 1000.0 / (double)(nowMs - windowStart);
    if (rateBefore > 0.0 && rate < rateBefore * growthToKeepGrowing)
    {
        settled = true; // the last connection added little: the link, not the connections, is the limit
        return;
    }
    rateBefore = rate;
    if (count.load() < most)
        count.fetch_add (1);
    else
        settled = true;
}
