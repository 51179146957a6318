#pragma once

#include <juce_core/juce_core.h>

#include <deque>

/** The whole run's progress, shown below the four status lines: files done of the files the run
    fetches (after the skip rules), bytes so far, the current speed (a moving average) and, once
    there is enough to go on, the time left. Fed by the state machine's ticks; message thread. */
class RunProgress
{
public:
    /** Begins counting for a run that fetches this many files. */
    void start (int filesToFetch, juce::uint32 nowMs);
    bool isStarted() const { return total > 0; }

    /** A file arrived whole (bytes: its length); taken back when it must be fetched again. */
    void fileDone (juce::int64 bytes);
    void fileTakenBack (juce::int64 bytes);

    /** Bytes of the file arriving now, for the speed and the byte count. */
    void sample (juce::int64 bytesInFlight, juce::uint32 nowMs);

    /** "Files 12 of 1036, 3.1 MB, 24.8 MB/s, about 2 min left" */
    juce::String text() const;
    double fraction() const;

    /** Seconds left, or a negative number while there is not enough to estimate from. */
    double secondsLeft() const;
    double bytesPerSecond() const;

private:
    int total = 0, done = 0;
    juce::int64 bytesDone = 0, inFlight = 0;
    juce::uint32 startedAt = 0;
    std::deque<std::pair<juce::uint32, juce::int64>> samples; // (time, bytes so far), newest last
};

/** Whole units: "850 KB", "3.1 MB", "2.45 GB". */
juce::String bytesText (juce::int64 bytes);

/** "45 s", "12 min", "1 h 20 min". */
juce::String durationText (double seconds);
