/*
 * Tracks the files and bytes a run has fetched and derives its speed, the share done and the time
 * left. start() comes first, since it lays down the sample that speed is measured from. fileDone()
 * and fileTakenBack() move the totals, and sample() records them, with the bytes in flight,
 * against the caller's clock.
 */
#include "RunProgress.h"

#include <cmath>

namespace
{
constexpr juce::uint32 speedWindowMs = 20000; // the moving average's span
constexpr juce::uint32 estimateAfterMs = 5000;
constexpr int estimateAfterFiles = 3;
} // namespace

void RunProgress::start (int filesToFetch, juce::uint32 nowMs)
{
    *this = {};
    // At least 1, so that a run with nothing to fetch still has a total to divide by.
    total = juce::jmax (1, filesToFetch);
    startedAt = nowMs;
    samples.push_back ({ nowMs, 0 });
}

void RunProgress::fileDone (juce::int64 bytes)
{
    done = juce::jmin (total, done + 1);
    bytesDone += juce::jmax ((juce::int64)0, bytes);
    // The finished file's bytes are in bytesDone now; left here too, they would show twice until
    // the next sample.
    inFlight = 0;
}

void RunProgress::fileTakenBack (juce::int64 bytes)
{
    done = juce::jmax (0, done - 1);
    bytesDone = juce::jmax ((juce::int64)0, bytesDone - juce::jmax ((juce::int64)0, bytes));
}

void RunProgress::sample (juce::int64 bytesInFlight, juce::uint32 nowMs)
{
    inFlight = juce::jmax ((juce::int64)0, bytesInFlight);
    samples.push_back ({ nowMs, bytesDone + inFlight });
    // Two samples stay however old they are, since a speed needs both ends. The unsigned
    // difference holds even when the millisecond counter wraps.
    while (samples.size() > 2 && nowMs - samples.front().first > speedWindowMs)
        samples.pop_front();
}

double RunProgress::bytesPerSecond() const
{
    if (samples.size() < 2)
        return 0.0;
    const auto& [t0, b0] = samples.front();
    const auto& [t1, b1] = samples.back();
    return t1 > t0 ? (double)(b1 - b0) * 1000.0 / (double)(t1 - t0) : 0.0;
}

double RunProgress::secondsLeft() const
{
    const auto speed = bytesPerSecond();
    // -1 means no estimate yet, and text() then leaves it out. Speed can be negative after a file
    // is taken back.
    if (done < estimateAfterFiles || samples.back().first - startedAt < estimateAfterMs || speed <= 0.0)
        return -1.0;
    // With 4 of 10 files done in 40 MB, 6 more at 10 MB less 5 MB in flight leave 55 MB: 11 s at 5
    // MB/s.
    const auto perFile = (double)bytesDone / done;
    return juce::jmax (0.0, (perFile * (total - done) - (double)inFlight) / speed);
}

double RunProgress::fraction() const { return total > 0 ? (double)done / total : 0.0; }

juce::String RunProgress::text() const
{
    auto t = "Files " + juce::String (done) + " of " + juce::String (total) + ", " + bytesText (bytesDone + inFlight) +
             ", " + bytesText ((juce::int64)bytesPerSecond()) + "/s";
    const auto left = secondsLeft();
    if (left >= 0.0)
        t << ", about " << durationText (left) << " left";
    return t;
}

juce::String bytesText (juce::int64 bytes)
{
    // As each file's progress counts them: units of 1024, cut (never rounded up), so that the
    // run's line never shows more than has come.
    const auto cut = [] (double value, int decimals)
    {
        const double scale = std::pow (10.0, decimals);
        return juce::String (std::floor (value * scale) / scale, decimals);
    };
    const double b = (double)juce::jmax ((juce::int64)0, bytes);
    if (b < 1024.0 * 1024.0)
        return cut (b / 1024.0, 0) + " KB";
    if (b < 1024.0 * 1024.0 * 1024.0)
        return cut (b / (1024.0 * 1024.0), 1) + " MB";
    return cut (b / (1024.0 * 1024.0 * 1024.0), 2) + " GB";
}

juce::String durationText (double seconds)
{
    const auto s = juce::roundToInt (seconds);
    if (s < 60)
        return juce::String (s) + " s";
    // Rounded to the nearest minute: 89 s gives 1 min, 90 s gives 2 min, and 3599 s becomes "1 h 0
    // min".
    const auto minutes = (s + 30) / 60;
    if (minutes < 60)
        return juce::String (minutes) + " min";
    return juce::String (minutes / 60) + " h " + juce::String (minutes % 60) + " min";
}
