#include "SleepWatch.h"

#include "Settings.h"

bool SleepWatch::sleptSinceLastLook()
{
    const auto wall = settings().wallClockMs ? settings().wallClockMs() : juce::Time::currentTimeMillis();
    return sleptSinceLastLook (wall, (juce::int64)juce::Time::getMillisecondCounterHiRes());
}

bool SleepWatch::sleptSinceLastLook (juce::int64 wallMs, juce::int64 runningMs)
{
    const auto difference = wallMs - runningMs;
    const bool slept = lastDifference && difference - *lastDifference >= sleepMsAtLeast;
    // A clock set back (or a sleep told) starts the comparison over from here.
    lastDifference = difference;
    return slept;
}
