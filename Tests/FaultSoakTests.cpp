#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>

#include "Fixtures.h"
#include "record/LibraryManifest.h"
#include "system/FileHash.h"
#include "KillableRun.h"
#include "system/DiskSync.h"
#include "system/Platform.h"
#include "target/TargetSelection.h"
#include "ui/Commands.h"

// A randomized soak: installations against the fault server with faults drawn from a seed, many
// at once (cuts at random bytes of any request, segments included, stalls, 5xx bursts and
// outages, a 404 for a while, a file another server names differently, a full disk for a
// while), and the window closed or the process killed at random moments and the run continued. Now and then a sound
// file is missing for good: that installation must end incomplete, lacking that file only, and be exact once it is back
// and the run continued. Every other fault goes away, so every run must end with the exact library, nothing left
// behind, and a bounded number of requests. It prints its seed; SOLVARINE_SOAK_SEED replays it, SOLVARINE_SOAK_RUNS
// sets how many installations, each followed by an update at random (CI runs a few, by hand an hour's worth).

namespace
{
unsigned seedOfThisSoak()
{
    if (const char* text = std::getenv ("SOLVARINE_SOAK_SEED"))
        return (unsigned)std::strtoul (text, nullptr, 10);
    return std::random_device{}();
}

int runsOfThisSoak()
{
    if (const char* text = std::getenv ("SOLVARINE_SOAK_RUNS"))
        return juce::jmax (1, std::atoi (text));
    return 4;
}

/** Files below a folder whose names say they are left over from a run. */
juce::StringArray leftovers (const juce::File& folder)
{
    juce::StringArray found;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
    {
        const auto name = entry.getFile().getFileName();
        if (name.endsWith (".part") || name == "InstallationRecord.txt" || name == "InstallationHashes.txt")
            found.add (entry.getFile().getRelativePathFrom (folder));
    }
    return found;
}
} // namespace

class FaultSoak : public DistributionFixture
{
protected:
    juce::File preliminary() const { return target.getChildFile ("incomplete solVarine do not use"); }

    struct PlannedFault
    {
        size_t file; // index into the distribution's entries
        double at;   // where in the file a cut or stall happens, as a fraction of its size
        Fault fault;
    };

    struct PlannedClose
    {
        int afterMs;                          // after the run keeps its record
        int outageMs;                         // an outage as the window closes (0: none)
        bool killed = false;                  // the process killed instead (the run in a process of its own)
        int killAfterMs = 0;                  // after that process has started its run (it runs faster)
        std::vector<PlannedFault> faultsThen; // faults for the continued run
    };

    /** Everything a run does, drawn before it starts: the same seed, the same schedule,
        whatever the timing. */
    struct Plan
    {
        int chunkBytes = 0, fileBytes = 0;
        std::vector<PlannedFault> faults;
        std::vector<PlannedClose> closes;
        int missingForGood = -1;                     // a sound file the server lacks until the run has ended (index)
        int diskFullAfterMs = -1, diskFullForMs = 0; // a full disk for a while (-1: none)
    };

    static std::vector<PlannedFault> drawFaults (std::mt19937& random)
    {
        std::uniform_int_distribution<int> count (2, 8), kind (0, 5), times (1, 3);
        std::uniform_real_distribution<double> where (0.0, 1.0);
        std::vector<PlannedFault> faults ((size_t)count (random));
        for (auto& f : faults)
        {
            f.file = (size_t)random();
            f.at = where (random);
            switch (kind (random))
            {
                case 0:
                case 1:
                    f.fault = { Fault::Kind::dropAfter, 0, 0, 0, times (random) };
                    break;
                case 2:
                    f.fault = { Fault::Kind::stall, 0, 0, 3000, 1 }; // longer than the stall limit
                    break;
                case 3:
                    f.fault = { Fault::Kind::errorStatus, 503, 0, 0, times (random) };
                    break;
                case 4:
                    f.fault = { Fault::Kind::errorStatus, 404, 0, 0, times (random) }; // not there yet
                    break;
                default:
                    f.fault = { Fault::Kind::otherNode, 0, 0, 0, 1 };
                    break;
            }
        }
        return faults;
    }

    /** diskRandom and killRandom draw what later versions of the soak added, so that a seed
        still replays the schedule it drew before. */
    static Plan drawPlan (std::mt19937& random, std::mt19937& diskRandom, std::mt19937& killRandom)
    {
        Plan plan;
        plan.chunkBytes = std::uniform_int_distribution<int> (40 * 1024, 600 * 1024) (random);
        plan.fileBytes = std::uniform_int_distribution<int> (2000, 60000) (random);
        plan.faults = drawFaults (random);
        plan.closes.resize ((size_t)std::uniform_int_distribution<int> (0, 2) (random));
        for (auto& close : plan.closes)
        {
            close.afterMs = std::uniform_int_distribution<int> (0, 2500) (random);
            close.outageMs = random() % 3 == 0 ? std::uniform_int_distribution<int> (200, 1500) (random) : 0;
            close.faultsThen = drawFaults (random);
        }
        if (random() % 4 == 0)
            plan.missingForGood = (int)(random() % 1000);
        if (diskRandom() % 4 == 0)
        {
            plan.diskFullAfterMs = std::uniform_int_distribution<int> (0, 3000) (diskRandom);
            plan.diskFullForMs = std::uniform_int_distribution<int> (300, 2500) (diskRandom);
        }
        for (auto& close : plan.closes)
        {
            close.killed = killRandom() % 2 == 0;
            close.killAfterMs = std::uniform_int_distribution<int> (0, 1200) (killRandom);
        }
        return plan;
    }

    void addFaults (const std::vector<PlannedFault>& faults)
    {
        const std::vector<juce::String> paths (generated.entryPaths.begin(), generated.entryPaths.end());
        for (const auto& planned : faults)
        {
            const auto& path = paths[planned.file % paths.size()];
            auto fault = planned.fault;
            fault.bytes =
                (long long)(planned.at * (double)juce::File (distribution.getFullPathName() + path).getSize());
            server->addFault (path.toStdString(), fault);
        }
    }

    /** Starts an installation (or an update of the library in the target) as the commands
        do; when continuing, answers the question for the interrupted run with OK. */
    std::unique_ptr<MainComponent> start (bool update, bool continuing)
    {
        juce::String question;
        auto c = startRunAsTheCommandsDo (target, library(), update, continuing, &question);
        if (continuing)
        {
            EXPECT_TRUE (question.startsWith (update ? "An interrupted update was found"
                                                     : "An interrupted installation was found"))
                << question;
        }
        return c;
    }

    juce::File library() const { return target.getChildFile ("solVarine2 Premium"); }

    struct Tally
    {
        int runs = 0, faults = 0, closes = 0, kills = 0, missingForGood = 0, diskFulls = 0, filesChecked = 0,
            mismatches = 0, manifestFilesWithoutHash = 0;
    };

    /** The manifest beside the library reads whole and vouches for exactly what is there: every
        file at its size, time and (where it knows one) hash, and none it does not name. */
    void expectManifestVouchesForTheLibrary (Tally& tally)
    {
        LibraryManifest manifest;
        ASSERT_EQ (LibraryManifest::read (LibraryManifest::fileFor (library().getFullPathName()), manifest),
                   LibraryManifest::Reading::read);
        EXPECT_EQ (manifest.files.size(), generated.premiumLibrary.size());
        int hashed = 0;
        for (const auto& f : manifest.files)
        {
            const auto file = library().getChildFile (f.path);
            const auto stamp = stampOf (file);
            EXPECT_TRUE (stamp.exists && stamp.size == f.size && stamp.modifiedNs == f.modifiedNs) << f.path;
            // Every file here was written by a run, which took its hash as it wrote it.
            EXPECT_TRUE (f.hash.has_value()) << f.path;
            if (f.hash)
            {
                ++hashed;
                EXPECT_EQ (hashOfFile (file), f.hash) << f.path;
            }
        }
        tally.manifestFilesWithoutHash += (int)manifest.files.size() - hashed;
    }

    /** Fills the disk after a while (every sync fails for lack of space, as when the disk fills
        up while a file's pages are written back) and frees it again later, while the test pumps
        the message loop; nothing of it outlives the run that planned it. */
    class DiskFullSpell
    {
    public:
        DiskFullSpell (int afterMs, int forMs)
        {
            if (afterMs < 0)
                return;
            juce::Timer::callAfterDelay (afterMs,
                                         [state = state, forMs]
                                         {
                                             if (! state->alive)
                                                 return;
                                             state->fired = true;
                                             syncFailureForTests() = ENOSPC;
                                             juce::Timer::callAfterDelay (forMs,
                                                                          [state]
                                                                          {
                                                                              if (state->alive)
                                                                                  syncFailureForTests() = 0;
                                                                          });
                                         });
        }

        ~DiskFullSpell()
        {
            state->alive = false;
            syncFailureForTests() = 0;
        }

        bool fired() const { return state->fired; }

    private:
        struct State
        {
            bool alive = true, fired = false; // message thread
        };
        std::shared_ptr<State> state = std::make_shared<State>();
    };

    /** The server path of the plan's sound file missing for good (not one of the first
        instrument's: one tells the edition, another is older than any library). */
    juce::String missingForGoodPath (const Plan& plan) const
    {
        std::vector<juce::String> sounds;
        for (const auto& path : generated.entryPaths)
            if (path.contains ("/sounds/") && ! path.contains ("/horn_in_f_c"))
                sounds.push_back (path);
        return sounds[(size_t)plan.missingForGood % sounds.size()];
    }

    /** An installation that ended for lack of one sound file: the preliminary folder holds
        the library but for that file (beside the run's own files), and the next run, with the
        file back, is told to continue it. */
    void expectAllButOneSoundFile (MainComponent& c, Tally& tally)
    {
        EXPECT_EQ (c.commentLabel.getText(), "Installation incomplete");
        juce::StringArray differences;
        for (const auto& d : compareManifests (generated.premiumLibrary, manifestOf (preliminary())))
            if (! (d.startsWith ("unexpected: ") && (! d.substring (12).containsChar ('/') || d.endsWith (".part"))))
                differences.add (d);
        tally.mismatches += juce::jmax (0, differences.size() - 1);
        ASSERT_EQ (differences.size(), 1) << differences.joinIntoString ("\n");
        EXPECT_TRUE (differences[0].startsWith ("missing: ") && differences[0].contains ("/sounds/")) << differences[0];
    }

    /** One installation or update with its planned faults and closes, then the invariants. */
    void runWithFaults (const Plan& plan, bool update, Tally& tally)
    {
        server->clearFaults();
        server->resetCounts();
        addFaults (plan.faults);
        tally.faults += (int)plan.faults.size();
        ++tally.runs;
        // Missing for good: a fault of its own, put back over any other drawn for the same file.
        const bool missingForGood = plan.missingForGood >= 0 && ! update;
        const auto keepMissing = [&]
        {
            if (missingForGood)
                server->addFault (missingForGoodPath (plan).toStdString(), { Fault::Kind::errorStatus, 404, 0, 0, -1 });
        };
        keepMissing();
        tally.missingForGood += missingForGood ? 1 : 0;
        const DiskFullSpell diskFullSpell (plan.diskFullAfterMs, plan.diskFullForMs);

        // A stretch of the run that ends in a kill runs in a process of its own; the others here.
        std::unique_ptr<MainComponent> c;
        std::unique_ptr<KillableRun> killable;
        const auto startStretch = [&] (size_t stretch, bool continuing)
        {
            if (stretch < plan.closes.size() && plan.closes[stretch].killed)
                killable = std::make_unique<KillableRun> (target, library(), update, continuing);
            else
                c = start (update, continuing);
        };
        const auto hasEnded = [&] { return killable != nullptr ? ! killable->isRunning() : runHasEnded (*c); };
        const auto record = preliminary().getChildFile ("InstallationRecord.txt");
        startStretch (0, false);
        for (size_t i = 0; i < plan.closes.size(); ++i)
        {
            const auto& close = plan.closes[i];
            // A close before the run keeps its record leaves a folder a new run refuses, as it
            // should: the closes come once the record is there (and a process of its own has
            // started its run: its start-up takes a while).
            if (! pumpUntil (
                    [&] {
                        return (record.existsAsFile() && (killable == nullptr || killable->hasStarted())) || hasEnded();
                    },
                    60000))
                break;
            if (pumpUntil (hasEnded, killable != nullptr ? close.killAfterMs : close.afterMs))
                break;
            if (close.outageMs > 0)
            {
                server->setOutage (503); // an outage just as the window closes
                pumpFor (close.outageMs);
                server->setOutage (0);
            }
            if (killable != nullptr)
            {
                ASSERT_TRUE (killable->kill()) << "the killed run's process is gone";
                killable.reset();
                ++tally.kills;
            }
            else
            {
                c.reset();
                ++tally.closes;
            }
            // The run may have ended in the moment before the close (a whole library takes its
            // name and drops its record): then there is nothing to continue.
            if (! record.existsAsFile())
                break;
            addFaults (close.faultsThen);
            keepMissing();
            tally.faults += (int)close.faultsThen.size();
            startStretch (i + 1, true);
        }
        if (killable != nullptr)
        {
            // The process ended its stretch by itself: as an uninterrupted run ends, and what it
            // left (a file missing for good) is continued here.
            ASSERT_TRUE (pumpUntil (hasEnded, 180000));
            const auto comment = killable->endedWith();
            EXPECT_TRUE (comment ==
                             (update ? "solVarine successfully updated!" : "solVarine successfully installed!") ||
                         (missingForGood && comment == "Installation incomplete"))
                << "a run in a process of its own ended with \"" << comment << "\"";
            killable.reset();
            if (record.existsAsFile())
                c = start (update, true);
        }
        if (c != nullptr)
        {
            ASSERT_TRUE (waitForRunToEnd (*c, 180000)) << c->commentLabel.getText();
        }
        if (c != nullptr && missingForGood)
        {
            expectAllButOneSoundFile (*c, tally);
            dismissAllModals();
            c.reset();
            server->clearFaults();
            c = start (false, true);
            ASSERT_TRUE (waitForRunToEnd (*c, 180000)) << c->commentLabel.getText();
        }
        if (c != nullptr)
        {
            EXPECT_EQ (c->commentLabel.getText(),
                       update ? "solVarine successfully updated!" : "solVarine successfully installed!");
        }

        tally.diskFulls += diskFullSpell.fired() ? 1 : 0;
        const auto differences = compareManifests (generated.premiumLibrary, manifestOf (library()));
        tally.filesChecked += (int)generated.premiumLibrary.size();
        tally.mismatches += differences.size();
        EXPECT_EQ (differences, juce::StringArray());
        EXPECT_EQ (leftovers (target), juce::StringArray()) << "nothing of the run stays behind";
        EXPECT_FALSE (preliminary().exists());
        EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2)
            << "nothing beside the library but its manifest";
        expectManifestVouchesForTheLibrary (tally);

        // Each fault costs a few requests, never a storm: a file comes in up to seven streams,
        // once a run and once more for each close; a fault repeats at most three times.
        int requests = 0;
        for (const auto& [path, count] : server->requestCounts())
            requests += count;
        const int closes = (int)plan.closes.size() + (missingForGood ? 1 : 0);
        int faults = (int)plan.faults.size() + (missingForGood ? 1 : 0);
        for (const auto& close : plan.closes)
            faults += (int)close.faultsThen.size();
        const int bound = 8 * (int)generated.entryPaths.size() * (1 + closes) + 12 * faults + 100;
        EXPECT_LE (requests, bound) << "requests in this run";
    }
};

TEST_F (FaultSoak, FaultsThatComeTogetherNeverLeaveALibraryThatIsNotExact)
{
    const auto seed = seedOfThisSoak();
    const int runs = runsOfThisSoak();
    std::cout << "fault soak: seed " << seed << ", " << runs << " runs (replay with SOLVARINE_SOAK_SEED=" << seed << ")"
              << std::endl;
    std::mt19937 random (seed), diskRandom (seed ^ 0x5eedu), killRandom (seed ^ 0x6b1du);

    settings().stallSeconds = 2.0;
    settings().retryFirstSeconds = 0.1;
    settings().retryCapSeconds = 0.5;
    settings().giveUpSeconds = 6.0;             // a passing 404 lasts a few requests, well below this
    settings().segmentBytesAtLeast = 96 * 1024; // sound files above and below twice this
    Tally tally;

    for (int run = 0; run < runs; ++run)
    {
        SCOPED_TRACE ("run " + std::to_string (run) + " of seed " + std::to_string (seed));
        const auto plan = drawPlan (random, diskRandom, killRandom);
        const auto updatePlan = drawPlan (random, diskRandom, killRandom);
        const bool alsoUpdate = random() % 2 == 0;
        DistributionSpec s;
        s.chunksPerInstrument = 6;
        s.chunkBytes = plan.chunkBytes;
        s.fileBytes = plan.fileBytes;
        target.deleteRecursively();
        target.createDirectory();
        serve (s);
        runWithFaults (plan, false, tally);
        if (alsoUpdate && ! HasFatalFailure())
        {
            // A newer version with some entries changed, fetched with faults of its own.
            s.libraryVersion = "2.05";
            s.changedInstruments = { 1 };
            s.changedParts = { 1 };
            s.changedChunks = { 0, 5, 13, 16 };
            serve (s);
            runWithFaults (updatePlan, true, tally);
        }
        if (HasFatalFailure())
            break;
    }
    std::cout << "fault soak: seed " << seed << ": " << tally.runs << " runs, " << tally.faults << " faults, "
              << tally.closes << " closes and continues, " << tally.kills << " kills and continues, "
              << tally.missingForGood << " files missing for good, " << tally.diskFulls << " full disks, "
              << tally.filesChecked << " files checked, " << tally.mismatches << " mismatches, "
              << tally.manifestFilesWithoutHash << " files in manifests without a hash" << std::endl;
}
