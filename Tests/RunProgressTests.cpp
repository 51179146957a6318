#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "engine/RunProgress.h"

TEST (RunProgress, CountsFilesBytesSpeedAndEstimatesOnlyOnceThereIsEnough)
{
    RunProgress p;
    p.start (10, 1000);
    EXPECT_EQ (p.text(), "Files 0 of 10, 0 KB, 0 KB/s");

    // Two files of 1 MB within 2 s: a speed, but too little for an estimate.
    p.sample (500000, 1500);
    p.fileDone (1000000);
    p.fileDone (1000000);
    p.sample (0, 3000);
    EXPECT_NEAR (p.bytesPerSecond(), 1e6, 1.0);
    EXPECT_LT (p.secondsLeft(), 0.0);
    EXPECT_EQ (p.text(), "Files 2 of 10, 1.9 MB, 976 KB/s"); // in units of 1024, as each file's progress

    // Four files after 7 s at 0.5 MB/s: six files of 1 MB are left, 12 s.
    p.fileDone (1000000);
    p.fileDone (1000000);
    p.sample (0, 7000);
    EXPECT_NEAR (p.bytesPerSecond(), 4e6 / 6.0, 1.0);
    EXPECT_NEAR (p.secondsLeft(), 9.0, 0.01);
    EXPECT_EQ (p.text(), "Files 4 of 10, 3.8 MB, 651 KB/s, about 9 s left");
    EXPECT_DOUBLE_EQ (p.fraction(), 0.4);

    // A package that must be fetched again is taken back; the count never passes the total.
    p.fileTakenBack (1000000);
    EXPECT_DOUBLE_EQ (p.fraction(), 0.3);
    for (int i = 0; i < 20; ++i)
        p.fileDone (10);
    EXPECT_DOUBLE_EQ (p.fraction(), 1.0);
}

TEST (RunProgress, SizesAndDurationsReadAsAPersonWould)
{
    const std::pair<juce::int64, const char*> sizes[] = {
        // Units of 1024, cut as each file's "3/40MB" is: never more than has come.
        { 0, "0 KB" },
        { 850000, "830 KB" },
        { 3100000, "2.9 MB" },
        { 3 * 1048576 - 1, "2.9 MB" },
        { 2450000000LL, "2.28 GB" }
    };
    for (auto& [bytes, text] : sizes)
        EXPECT_EQ (bytesText (bytes), text);
    const std::pair<double, const char*> durations[] = { { 45.0, "45 s" },
                                                         { 12 * 60.0, "12 min" },
                                                         { 80 * 60.0 + 10.0, "1 h 20 min" },
                                                         { 3 * 3600.0 - 20.0, "3 h 0 min" } };
    for (auto& [seconds, text] : durations)
        EXPECT_EQ (durationText (seconds), text);
}
