#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

#include "Fixtures.h"

// A seeded soak at the scale where packages end close together: hundreds of small instrument
// packages, their sound files fetched ahead, over loopback (a line faster than any user's).
// Each run draws the library's shape (instruments, parts, sound files, sizes), how many files
// are in flight, a few connections cut at random bytes, and a short pause now and then in the
// instrument tick after it has read whether the worker's job ended (the moment a job's end
// can fall into). Every fault goes away, so every run must say "successfully installed!" and
// hold every file of the catalogue, byte for byte; a run that says so with a hole fails it.
// It prints its seed; SOLVARINE_SCALE_SOAK_SEED replays it, SOLVARINE_SCALE_SOAK_RUNS sets how
// many installations (CI runs two, by hand an hour's worth).

namespace
{
unsigned seedOfThisSoak()
{
    if (const char* text = std::getenv ("SOLVARINE_SCALE_SOAK_SEED"))
        return (unsigned)std::strtoul (text, nullptr, 10);
    return std::random_device{}();
}

int runsOfThisSoak()
{
    if (const char* text = std::getenv ("SOLVARINE_SCALE_SOAK_RUNS"))
        return juce::jmax (1, std::atoi (text));
    return 2;
}

constexpr int runTimeoutMs = 300000;
} // namespace

class ScaleSoak : public DistributionFixture
{
protected:
    juce::File library() const { return target.getChildFile ("solVarine2 Premium"); }

    struct Plan
    {
        DistributionSpec spec;
        int filesInFlight = 4;
        int cuts = 0;
        int pauseOneTickIn = 0; // the instrument tick pauses after its reading once in so many
        unsigned tickSeed = 0;
    };

    static Plan drawPlan (std::mt19937& random)
    {
        const auto in = [&random] (int low, int high)
        { return std::uniform_int_distribution<int> (low, high) (random); };
        Plan plan;
        plan.spec.instruments = in (150, 320);
        plan.spec.bigInstruments = in (2, 8);
        plan.spec.partsPerBigInstrument = in (1, 3);
        plan.spec.chunksPerInstrument = in (2, 5);
        plan.spec.fileBytes = in (200, 2000);
        plan.spec.chunkBytes = in (2000, 32 * 1024);
        plan.filesInFlight = in (2, 8);
        plan.cuts = in (0, 6);
        plan.pauseOneTickIn = in (2, 8);
        plan.tickSeed = (unsigned)random();
        return plan;
    }

    /** Cuts connections at random bytes of random packages and sound files (once each). */
    void addCuts (std::mt19937& random, int cuts)
    {
        const std::vector<juce::String> paths (generated.entryPaths.begin(), generated.entryPaths.end());
        for (int i = 0; i < cuts && ! paths.empty(); ++i)
        {
            const auto& path = paths[random() % paths.size()];
            const auto size = juce::File (distribution.getFullPathName() + path).getSize();
            const auto at = (long long)(std::uniform_real_distribution<double> (0.0, 1.0) (random) * (double)size);
            server->addFault (path.toStdString(), { Fault::Kind::dropAfter, 0, at, 0, 1 });
        }
    }
};

TEST_F (ScaleSoak, HundredsOfSmallPackagesOnAFastLineAreAllInPlaceWhenTheRunSaysSo)
{
    const auto seed = seedOfThisSoak();
    std::cout << "scale soak: seed " << seed << std::endl;
    std::mt19937 random (seed);
    int files = 0;
    for (int run = 0; run < runsOfThisSoak(); ++run)
    {
        const auto plan = drawPlan (random);
        SCOPED_TRACE ("seed " + std::to_string (seed) + ", run " + std::to_string (run) + ": " +
                      std::to_string (plan.spec.instruments) + " instruments, " +
                      std::to_string (plan.spec.chunksPerInstrument) + " sound files each, " +
                      std::to_string (plan.filesInFlight) + " in flight, " + std::to_string (plan.cuts) + " cuts");
        target.deleteRecursively();
        target.createDirectory();
        serve (plan.spec);
        server->clearFaults();
        server->resetCounts();
        addCuts (random, plan.cuts);
        settings().filesInFlight = plan.filesInFlight;

        // The message thread alone draws from this: the same seed, the same pauses per tick.
        std::mt19937 ticks (plan.tickSeed);
        settings().tickReadTheWorker = [&ticks, &plan]
        {
            if ((int)(ticks() % (unsigned)plan.pauseOneTickIn) == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (ticks() % 3000));
        };
        const auto started = juce::Time::getMillisecondCounter();
        auto c = startInstall();
        const bool ended = pumpUntil ([&] { return waitForRunToEnd (*c, 0); }, runTimeoutMs);
        settings().tickReadTheWorker = nullptr;
        ASSERT_TRUE (ended) << c->commentLabel.getText();

        EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
        EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (library())), juce::StringArray());
        for (auto& [path, count] : server->requestCounts())
        {
            if (generated.entryPaths.count (juce::String (path)) > 0)
            {
                EXPECT_LE (count, 3) << path << ": a package or sound file comes once, or again after a cut";
            }
        }
        files += (int)generated.premiumLibrary.size();
        std::cout << "scale soak: run " << run << ", " << generated.premiumLibrary.size() << " files in "
                  << (juce::Time::getMillisecondCounter() - started) << " ms" << std::endl;
        c.reset();
        if (HasFailure())
            break;
    }
    std::cout << "scale soak: " << files << " files checked" << std::endl;
}
