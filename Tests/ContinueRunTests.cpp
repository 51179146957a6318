#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <mutex>
#include <sys/resource.h>

#include "Fixtures.h"
#include "KillableRun.h"
#include "engine/RunControls.h"
#include "engine/InstallSteps.h"
#include "net/RateLimit.h"
#include "record/RunRecord.h"
#include "target/TargetSelection.h"
#include "ui/Commands.h"
#include "ui/MessageBoxes.h"
#include "worker/UnzipWorker.h"

//==============================================================================
// The record a run keeps

namespace
{
/** A run whose library folder stands beside `folder` (the preliminary folder); its name holds
    a tab, a percent sign and non-ASCII letters. */
RecordedRun sampleRun (const juce::File& folder)
{
    RecordedRun run;
    run.update = true;
    run.productFolderPath =
        folder.getSiblingFile (juce::String::fromUTF8 ("solVarine2 Premium \xc3\xa9\ttab 100% \xe2\x80\x93"))
            .getFullPathName();
    run.versionOnDisk = 2.0;
    run.runVersion = 2.05;
    run.premium = true;
    return run;
}

/** A record of each kind of line: the run, main package, aside, instrument, back, part file,
    sound file. */
juce::MemoryBlock writeSampleRecord (const juce::File& folder)
{
    {
        RunRecord record;
        EXPECT_TRUE (record.begin (folder, sampleRun (folder)));
        record.noteDone ("main", {}, 2.05);
        record.noteAside ("brass/horns/horn in f");
        record.noteDone ("instrument", "brass/horns/horn in f\nhorn in f", 2.05);
        record.noteBack();
        record.notePartIdentity ("data/groups/a/sounds/c0.dat.part", { 300000, "\"5f3a-493e0\"", false, {} });
        record.noteDone ("sound", "data/groups/a/sounds/c0", 2.05, 300000);
    }
    juce::MemoryBlock whole;
    folder.getChildFile (RunRecord::fileName).loadFileAsData (whole);
    return whole;
}

/** What a record continued from `lines` whole lines of the sample says. */
void expectSampleLinesRead (const juce::File& folder, size_t lines)
{
    const auto found = RunRecord::find (folder);
    ASSERT_EQ (found.has_value(), lines >= 1);
    if (! found)
        return;
    EXPECT_EQ (found->productFolderPath, sampleRun (folder).productFolderPath);
    EXPECT_TRUE (found->update);
    EXPECT_EQ (found->versionOnDisk, 2.0);
    EXPECT_EQ (found->runVersion, 2.05);

    RunRecord resumed;
    ASSERT_TRUE (resumed.resume (folder));
    EXPECT_EQ (resumed.doneBefore ("main", {}).has_value(), lines >= 2);
    EXPECT_EQ (resumed.asideAtEnd().has_value(), lines == 3 || lines == 4);
    EXPECT_EQ (resumed.doneBefore ("instrument", "brass/horns/horn in f\nhorn in f").has_value(), lines >= 4);
    EXPECT_EQ (resumed.partIdentity ("data/groups/a/sounds/c0.dat.part").has_value(), lines >= 6);
    const auto sound = resumed.doneBefore ("sound", "data/groups/a/sounds/c0");
    ASSERT_EQ (sound.has_value(), lines >= 7);
    if (sound)
    {
        EXPECT_EQ (sound->size, 300000);
    }

    // What the continued run appends reads back, after the whole lines it kept.
    resumed.noteDone ("sound", "data/groups/a/sounds/c1", 2.05, 12);
    RunRecord again;
    ASSERT_TRUE (again.resume (folder));
    EXPECT_TRUE (again.doneBefore ("sound", "data/groups/a/sounds/c1").has_value());
    EXPECT_EQ (again.doneBefore ("main", {}).has_value(), lines >= 2);
}
} // namespace

TEST (RunRecord, ARecordCutAnywhereReadsAsTrueUpToItsLastWholeLine)
{
    TempFolder temp;
    const auto whole = writeSampleRecord (temp.folder);
    const auto* bytes = static_cast<const char*> (whole.getData());
    std::vector<size_t> lineEnds;
    for (size_t i = 0; i < whole.getSize(); ++i)
        if (bytes[i] == '\n')
            lineEnds.push_back (i + 1);
    ASSERT_EQ (lineEnds.size(), 7u);

    // Every cut point; and each again with the zeros a power cut can leave after it.
    const auto file = temp.folder.getChildFile (RunRecord::fileName);
    for (bool zeros : { false, true })
    {
        for (size_t cut = 0; cut <= whole.getSize(); ++cut)
        {
            SCOPED_TRACE ("cut at byte " + std::to_string (cut) + (zeros ? ", zeros after it" : ""));
            juce::MemoryBlock data (bytes, cut);
            if (zeros)
                data.append (std::string (37, '\0').data(), 37);
            ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
            expectSampleLinesRead (temp.folder, (size_t)std::count_if (lineEnds.begin(), lineEnds.end(),
                                                                       [cut] (size_t end) { return end <= cut; }));
        }
    }
}

TEST (RunRecord, AFailedOrShortWriteIsCutBackAndRecordingGoesOn)
{
    TempFolder temp;
    RecordedRun run;
    run.productFolderPath = temp.folder.getSiblingFile ("solVarine2").getFullPathName();
    RunRecord record;
    ASSERT_TRUE (record.begin (temp.folder, run));
    record.noteDone ("sound", "before", 2.0, 10);
    const auto file = temp.folder.getChildFile (RunRecord::fileName);

    // The file may grow by ten bytes only: the next line is written short, then not at all.
    std::signal (SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit (RLIMIT_FSIZE, &saved);
    rlimit tight = saved;
    tight.rlim_cur = (rlim_t)file.getSize() + 10;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &tight), 0);
    record.noteDone ("sound", "lost while the disk refused", 2.0, 10);
    const bool failed = record.hasFailed();
    setrlimit (RLIMIT_FSIZE, &saved);
    EXPECT_TRUE (failed);

    record.noteDone ("sound", "after", 2.0, 10);
    EXPECT_FALSE (record.hasFailed());
    RunRecord read;
    ASSERT_TRUE (read.resume (temp.folder));
    EXPECT_TRUE (read.doneBefore ("sound", "before").has_value());
    EXPECT_TRUE (read.doneBefore ("sound", "after").has_value()) << "a torn line hides nothing after it";
    EXPECT_FALSE (read.doneBefore ("sound", "lost while the disk refused").has_value());
}

// A forget line reaches the disk before its part file is written anew (after a power cut the
// record must not vouch for pieces since overwritten); other lines within seconds, on the run's
// tick, even when no next line comes for the length of a long package.
TEST (RunRecord, AForgetLineIsOnTheDiskAtOnceAndOtherLinesWithinSeconds)
{
    TempFolder temp;
    RunRecord record;
    ASSERT_TRUE (record.begin (temp.folder, sampleRun (temp.folder)));
    const auto file = temp.folder.getChildFile (RunRecord::fileName);
    record.notePartIdentity ("data/groups/a/sounds/c0.dat.part", { 300000, "\"5f3a-493e0\"", true, {} });
    record.notePiece ("data/groups/a/sounds/c0.dat.part", 0, 100000);
    const auto before = pagesNotOnDisk (file);
    if (before <= 0)
        GTEST_SKIP() << "this file system cannot tell what has reached the disk";

    record.forgetPart ("data/groups/a/sounds/c0.dat.part");
    EXPECT_EQ (pagesNotOnDisk (file), 0);

    EXPECT_FALSE (record.hasUnsyncedLines());

    // Whether a dirty page shows depends on how fast the disk takes it: ask the record.
    record.noteDone ("sound", "data/groups/a/sounds/c1", 2.05, 12);
    EXPECT_TRUE (record.hasUnsyncedLines()) << "a line of its own is not synced at once";
    pumpFor (5200);
    record.syncIfDue(); // the run's tick
    EXPECT_FALSE (record.hasUnsyncedLines());
    EXPECT_EQ (pagesNotOnDisk (file), 0);
}

// A part placed under its final name is let go (a run of 100,000 files keeps no identity for
// each), but the same part file may be written anew in the run (its own check fetching a file
// again): the record must not keep vouching for the old pieces, and says so on the disk first.
TEST (RunRecord, APartLetGoIsForgottenOnTheDiskBeforeItIsWrittenAnew)
{
    TempFolder temp;
    const juce::String part = juce::String::fromUTF8 ("data/groups/cor d\xc3\xa9/sounds/c0 grave.dat.part");
    {
        RunRecord record;
        ASSERT_TRUE (record.begin (temp.folder, sampleRun (temp.folder)));
        record.notePartIdentity (part, { 40000000, "\"5f3a-2625a00\"", true, {} });
        record.notePiece (part, 0, 40000000);
        record.syncIfDue();
        record.letGoOfPart (part);
        EXPECT_FALSE (record.partIdentity (part).has_value());
        record.forgetPart (part); // written anew from its start
        EXPECT_FALSE (record.hasUnsyncedLines()) << "the forget line waits for no later sync";
    }
    RunRecord resumed;
    ASSERT_TRUE (resumed.resume (temp.folder));
    EXPECT_FALSE (resumed.partIdentity (part).has_value()) << "the old pieces still vouch for the part";
}

// A file renamed into place is vouched for only once its folder's names are on the disk (a power
// cut could otherwise lose the rename and keep the line). The files of a tick share one sync,
// which runs off the message thread; a record closed meanwhile still gets the lines.
TEST (RunRecord, DoneLinesWaitForTheirFoldersSyncAndShareIt)
{
    SettingsScope scope;
    std::mutex lock;
    std::vector<juce::File> synced;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    settings().folderSynced = [&, released] (const juce::File& f)
    {
        released.wait_for (std::chrono::seconds (10)); // the disk takes its time
        const std::lock_guard<std::mutex> guard (lock);
        synced.push_back (f);
    };
    const auto syncedNow = [&]
    {
        const std::lock_guard<std::mutex> guard (lock);
        return synced;
    };

    TempFolder temp;
    const auto sounds = temp.file (juce::String::fromUTF8 ("data/groups/strings/violon \xc3\xa9/sounds"));
    ASSERT_TRUE (sounds.createDirectory());
    auto record = std::make_unique<RunRecord>();
    ASSERT_TRUE (record->begin (temp.folder, sampleRun (temp.folder)));
    const auto readBack = [&] (const juce::String& name)
    {
        RunRecord other;
        return other.resume (temp.folder) && other.doneBefore ("sound", name).has_value();
    };

    for (int i = 0; i < 20; ++i)
        record->noteDoneIn (sounds, "sound", "data/groups/strings/c" + juce::String (i), 2.05, 1000);
    // The run's ticks while the sync is under way: no line is written, and none waits for it.
    for (int tick = 0; tick < 5; ++tick)
    {
        const auto start = juce::Time::getMillisecondCounter();
        record->commitPending();
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u) << "a tick waited for the disk";
        pumpFor (50);
    }
    EXPECT_FALSE (readBack ("data/groups/strings/c0")) << "not before its folder is synced";
    release.set_value();
    EXPECT_TRUE (pumpUntil (
        [&]
        {
            record->commitPending();
            return readBack ("data/groups/strings/c19");
        },
        5000));
    EXPECT_TRUE (readBack ("data/groups/strings/c0"));
    const std::vector<juce::File> expected{ sounds, sounds.getParentDirectory() };
    EXPECT_EQ (syncedNow(), expected) << "the folder and its name in the instrument's folder, once for all";

    // Lines still waiting when the record closes are written then.
    record->noteDoneIn (sounds, "sound", "data/groups/strings/c20", 2.05, 1000);
    record.reset();
    EXPECT_TRUE (readBack ("data/groups/strings/c20"));

    // A completed run removes its record with the last files' lines still waiting: the record
    // goes, but their folders' names reach the disk first (the library is renamed next).
    const auto last = temp.file (juce::String::fromUTF8 ("data/groups/brass/cor d\xc3\xa9/sounds"));
    ASSERT_TRUE (last.createDirectory());
    RunRecord completed;
    ASSERT_TRUE (completed.resume (temp.folder));
    completed.noteDoneIn (last, "sound", "data/groups/brass/c0", 2.05, 1000);
    completed.remove();
    EXPECT_FALSE (temp.folder.getChildFile (RunRecord::fileName).exists());
    const auto afterRemoval = syncedNow();
    EXPECT_NE (std::find (afterRemoval.begin(), afterRemoval.end(), last), afterRemoval.end())
        << "the last files' folder was never synced";
    EXPECT_NE (std::find (afterRemoval.begin(), afterRemoval.end(), last.getParentDirectory()), afterRemoval.end());
}

TEST (RunRecord, AChangedByteEndsTheRecordBeforeItsLine)
{
    TempFolder temp;
    const auto whole = writeSampleRecord (temp.folder);
    const auto file = temp.folder.getChildFile (RunRecord::fileName);
    const juce::String text = juce::String::fromUTF8 (static_cast<const char*> (whole.getData()), (int)whole.getSize());
    const auto lines = juce::StringArray::fromLines (text);

    // A changed byte in line k (its text, its checksum, its line end) leaves the k-1 before it.
    for (int k = 0; k < 7; ++k)
    {
        for (const char* where : { "text", "checksum", "line end" })
        {
            SCOPED_TRACE ("line " + std::to_string (k + 1) + ", " + where);
            juce::MemoryBlock data (whole);
            size_t offset = 0;
            for (int i = 0; i < k; ++i)
                offset += (size_t)lines[i].getNumBytesAsUTF8() + 1;
            const auto length = (size_t)lines[k].getNumBytesAsUTF8();
            const auto at = juce::String (where) == "text"       ? offset + 1
                            : juce::String (where) == "checksum" ? offset + length - 1
                                                                 : offset + length;
            static_cast<char*> (data.getData())[at] ^= 0x20;
            ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
            expectSampleLinesRead (temp.folder, (size_t)k);
        }
    }
}

TEST (RunRecord, TheLibraryFolderIsTakenByItsNameBesideThePreliminaryFolder)
{
    TempFolder temp;
    const auto folder = temp.file ("incomplete solVarine do not use");
    ASSERT_TRUE (folder.createDirectory());
    const auto beside = folder.getSiblingFile ("solVarine2").getFullPathName();
    struct Case
    {
        const char* name;
        juce::String recorded, expected; // expected empty: the record is not taken
    };
    const Case cases[] = {
        { "beside it", beside, beside },
        { "where the folders stood before they were moved", "/Volumes/Old disk/solVarine2", beside },
        { "the preliminary folder itself", folder.getFullPathName(), {} },
        { "no name", "/", {} },
        { "a name that climbs", "/a/..", {} },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordedRun run;
        run.productFolderPath = c.recorded;
        {
            RunRecord record;
            ASSERT_TRUE (record.begin (folder, run));
        }
        const auto found = RunRecord::find (folder);
        ASSERT_EQ (found.has_value(), c.expected.isNotEmpty());
        if (found)
        {
            EXPECT_EQ (found->productFolderPath, c.expected);
        }
        RunRecord resumed;
        EXPECT_EQ (resumed.resume (folder), c.expected.isNotEmpty());
    }
}

//==============================================================================
// Continuing an interrupted run

class ContinueRun : public DistributionFixture
{
protected:
    juce::File preliminary() const { return target.getChildFile ("incomplete solVarine do not use"); }

    juce::String serverPathOf (const juce::String& fileName) const
    {
        for (auto& path : generated.entryPaths)
            if (path.endsWith ("/" + fileName))
                return path;
        ADD_FAILURE() << "no entry " << fileName;
        return {};
    }

    int requests (const juce::String& fileName) const
    {
        return server->requestCount (serverPathOf (fileName).toStdString());
    }

    /** Starts `c`'s run and ends it (as a closed window does) while the file `stalled` of step
        `step` is cut after `stalledBytes`, with what comes before it in place. */
    void interruptDuring (std::unique_ptr<MainComponent> c, int step, const juce::String& stalled)
    {
        server->addFault (serverPathOf (stalled).toStdString(), { Fault::Kind::stall, 0, stalledBytes, 60000, 1 });
        const bool reached = pumpUntil (
            [&]
            {
                return c->installStep == step && c->downloadTask != nullptr &&
                       c->downloadTask->url().endsWith (stalled) &&
                       c->downloadTask->getLengthDownloaded() == stalledBytes;
            },
            60000);
        ASSERT_TRUE (reached) << c->commentLabel.getText() << " " << c->step4Label.getText();
        pumpFor (300); // a tick or two: what the part file holds is noted
        c.reset();
        server->clearFaults();
        server->resetCounts();
    }

    void interruptDuringSoundFile (std::unique_ptr<MainComponent> c, const juce::String& stalled)
    {
        interruptDuring (std::move (c), 6, stalled);
    }

    /** Install into the target again, answer the question with OK, and run to the end. */
    std::unique_ptr<MainComponent> continueInstall()
    {
        auto c = makeComponent();
        c->adminPassword = "known";
        assignServerFolders (c.get());
        installTargetChosen (c.get(), { target });
        answer (questionFor ("installation"), "OK");
        EXPECT_TRUE (waitForRunToEnd (*c, 120000)) << c->commentLabel.getText();
        return c;
    }

    /** The question for the preliminary folder, answered. */
    void answer (const juce::String& question, const juce::String& button)
    {
        auto* alert = waitForAlertWindow (question);
        ASSERT_NE (alert, nullptr) << "no question";
        EXPECT_EQ (alert->getName(), question);
        alert->triggerButtonClick (button);
    }

    juce::String questionFor (const juce::String& kind) const
    {
        return "An interrupted " + kind + " was found in '" + preliminary().getFullPathName() + "'. Continue it?";
    }

    static constexpr long long stalledBytes = 700;
};

TEST_F (ContinueRun, AnInterruptedInstallationEndsAsAnUninterruptedOne)
{
    // The same library version on the server, and a newer one with some entries changed since.
    struct Case
    {
        const char* name;
        bool newerVersion;
    };
    for (const auto& row : { Case{ "same version", false }, Case{ "newer version", true } })
    {
        SCOPED_TRACE (row.name);
        target.deleteRecursively();
        target.createDirectory();
        serve ({});
        interruptDuringSoundFile (startInstall(), "instrument_2_c0.dat");

        const auto eolien = juce::String (juce::CharPointer_UTF8 (" \xc3\xa9olien"));
        const auto sounds =
            preliminary().getChildFile ("data/groups/strings/section 1/instrument 1" + eolien + "/sounds");
        ASSERT_TRUE (sounds.getChildFile ("chunk_instrument 1" + eolien + "_2_48kHz").existsAsFile())
            << "a sound file in place";
        const auto cut = preliminary().getChildFile ("data/groups/strings/section 2/instrument 2" + eolien +
                                                     "/sounds/instrument_2_c0.dat.part");
        ASSERT_EQ (cut.getSize(), stalledBytes) << "the file cut short";
        // A file in place, but shorter than recorded, is fetched again.
        const auto shortened = sounds.getChildFile ("chunk_instrument 1" + eolien + "_0_48kHz");
        ASSERT_TRUE (shortened.existsAsFile());
        {
            juce::FileOutputStream out (shortened);
            ASSERT_TRUE (out.openedOk());
            out.setPosition (100);
            out.truncate();
        }

        if (row.newerVersion)
        {
            DistributionSpec newer;
            newer.libraryVersion = "2.05";
            newer.changedInstruments = { 1 };
            newer.changedChunks = { 5 }; // instrument_1_c1, in place before
            serve (newer);
            server->resetCounts();
        }

        auto c = continueInstall();
        EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");

        const auto library = target.getChildFile ("solVarine2 Premium");
        EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (library)), juce::StringArray());
        EXPECT_FALSE (preliminary().exists());

        // Nothing in place is fetched again, unless it changed since or is no longer whole.
        // (A first start of the main package's transfer is restarted at once, often before its
        // request has gone out.)
        const auto mainPackageRequests =
            server->requestCount (serverPath ("Qw7pLm2X/solVarine2Arm64.zip").toStdString());
        if (row.newerVersion)
            EXPECT_TRUE (mainPackageRequests == 1 || mainPackageRequests == 2) << mainPackageRequests;
        else
            EXPECT_EQ (mainPackageRequests, 0) << "the main package";
        EXPECT_EQ (requests ("horn_in_f.zip"), 0);
        EXPECT_EQ (requests ("instrument_1.zip"), row.newerVersion ? 1 : 0);
        EXPECT_EQ (requests ("drum_0.sampler1.zip") + requests ("drum_0.mp32.zip"), 0);
        EXPECT_EQ (requests ("horn_in_f_c0.dat"), 0);
        EXPECT_EQ (requests ("instrument_1_c2.dat"), 0);
        EXPECT_EQ (requests ("instrument_1_c1.dat"), row.newerVersion ? 1 : 0);
        EXPECT_EQ (requests ("instrument_1_c0.dat"), 1) << "the shortened file";
        // The cut file: only the rest was sent (its first request is still held by the server).
        EXPECT_EQ (requests ("instrument_2_c0.dat"), 1);
        EXPECT_EQ (server->bytesSent (serverPathOf ("instrument_2_c0.dat").toStdString()),
                   spec.chunkBytes - stalledBytes);
        EXPECT_FALSE (library.getChildFile (RunRecord::fileName).exists());
    }
}

// A laptop closed in the middle of a run: on waking, connections the sleep cut would sit out the
// stall time (minutes, on a real line) before anything moved again. The run sees the sleep and
// starts its transfers again at once, each from where its file stopped.
TEST_F (ContinueRun, AfterASleepTheTransfersStartAgainAtOnceWhereTheirFilesStopped)
{
    serve ({});
    settings().stallSeconds = 60.0; // only the wake can start the stalled file again in time
    auto slept = std::make_shared<std::atomic<juce::int64>> (0);
    settings().wallClockMs = [slept] { return juce::Time::currentTimeMillis() + slept->load(); };
    const auto stalled = serverPathOf ("instrument_2_c0.dat").toStdString();
    server->addFault (stalled, { Fault::Kind::stall, 0, stalledBytes, 60000, 1 });

    auto c = startInstall();
    ASSERT_TRUE (pumpUntil ([&] { return server->bytesSent (stalled) == stalledBytes; }, 60000));
    pumpFor (500); // the stalled transfer is seen running
    const auto woke = juce::Time::getMillisecondCounter();
    slept->store (20 * 60 * 1000); // twenty minutes asleep
    ASSERT_TRUE (waitForRunToEnd (*c, 40000)) << c->commentLabel.getText();
    EXPECT_LT (juce::Time::getMillisecondCounter() - woke, 30000u) << "started again only at the stall time";

    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (target.getChildFile ("solVarine2 Premium"))),
               juce::StringArray());
    // Asked for again, and only for its rest.
    EXPECT_EQ (requests ("instrument_2_c0.dat"), 2);
    EXPECT_EQ (server->bytesSent (stalled), spec.chunkBytes);
}

//==============================================================================
// Pause and the speed limit

namespace
{
/** Every body byte the server has sent for the distribution's entries and its main package. */
long long bytesSentInAll (const TestServer& server, const GeneratedDistribution& generated, const juce::String& main)
{
    long long sent = server.bytesSent (main.toStdString());
    for (auto& path : generated.entryPaths)
        sent += server.bytesSent (path.toStdString());
    return sent;
}

bool nothingTransfers (MainComponent& c)
{
    const bool walk = c.downloadTask != nullptr && ! c.downloadTask->isFinished();
    return ! walk && c.fetchAhead.size() == 0;
}
} // namespace

// A pause in each phase, with the file the walk waits for cut off halfway by the server (so the
// pause meets it half there), a big file in segments among them: nothing moves while paused,
// longer than the stall time, and the run then ends as an uninterrupted one, the cut file asked
// only for its rest.
TEST_F (ContinueRun, APauseInEachPhaseStopsEverythingAndTheRunEndsAsIfItHadNotStopped)
{
    struct Phase
    {
        const char* name;
        int step;
        juce::String file; // server path, relative to files/software
    };
    const Phase phases[] = {
        { "main package", installSteps::mainPackage, "Qw7pLm2X/solVarine2Arm64.zip" },
        { "instruments", installSteps::instruments, "instrument_1.zip" },
        { "parts", installSteps::bigInstruments, "drum_0.sampler1.zip" },
        { "sound files, in segments", installSteps::soundFiles, "instrument_2_c0.dat" },
    };
    for (const auto& phase : phases)
    {
        SCOPED_TRACE (phase.name);
        target.deleteRecursively();
        target.createDirectory();
        DistributionSpec big;
        big.chunkBytes = 200 * 1024; // sound files of two segments and more
        big.fileBytes = 4000;
        serve (big);
        settings().segmentBytesAtLeast = 64 * 1024;
        const auto path =
            juce::String (phase.file).contains ("/") ? serverPath (phase.file) : serverPathOf (phase.file);
        const auto size = juce::File (distribution.getFullPathName() + path).getSize();
        ASSERT_GT (size, 0) << path;
        const long long cutAt = juce::jmin ((juce::int64)3000, size / 3);
        server->addFault (path.toStdString(), { Fault::Kind::stall, 0, cutAt, 60000, 1 });

        auto c = startInstall();
        ASSERT_TRUE (pumpUntil ([&] { return server->bytesSent (path.toStdString()) >= cutAt; }, 60000));
        // The walk comes to the cut file (it may have been fetched ahead) and waits for it.
        ASSERT_TRUE (pumpUntil ([&] { return c->installStep == phase.step; }, 30000)) << c->installStep;
        pumpFor (300);
        ASSERT_TRUE (c->pauseButton.isVisible());

        pauseRun (c.get());
        EXPECT_TRUE (nothingTransfers (*c)) << "every transfer stopped at once";
        EXPECT_FALSE (c->keepAwake.isHeld());
        EXPECT_EQ (c->pauseButton.getButtonText(), "Resume");
        EXPECT_TRUE (c->runProgressLabel.getText().startsWith ("Paused")) << c->runProgressLabel.getText();
        const auto main = serverPath ("Qw7pLm2X/solVarine2Arm64.zip");
        pumpFor (500); // what was in the pipes
        const auto sentWhenPaused = bytesSentInAll (*server, generated, main);
        const auto requestsWhenPaused = server->requestCount (path.toStdString());
        pumpFor (static_cast<int> (settings().stallSeconds * 1000.0) + 1500); // longer than the stall time
        EXPECT_EQ (bytesSentInAll (*server, generated, main), sentWhenPaused) << "nothing moves while paused";
        EXPECT_TRUE (nothingTransfers (*c));
        EXPECT_TRUE (c->missingEntries.isEmpty());

        server->clearFaults();
        resumeRun (c.get());
        EXPECT_EQ (c->pauseButton.getButtonText(), "Pause");
        ASSERT_TRUE (waitForRunToEnd (*c, 120000)) << c->commentLabel.getText();
        EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
        EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (target.getChildFile ("solVarine2 Premium"))),
                   juce::StringArray());
        EXPECT_FALSE (c->pauseButton.isVisible()) << "the controls go when the run ends";
        // The walk's file goes on from where the pause stopped it: the main package, which nothing
        // else fetches, is asked only for its rest (its first request is still held by the
        // server). Later, files fetched ahead of a stalled walk may come twice, paused or not.
        if (phase.step == installSteps::mainPackage)
        {
            EXPECT_EQ (server->bytesSent (path.toStdString()), size);
            EXPECT_EQ (server->requestCount (path.toStdString()), 2);
        }
        EXPECT_LE (server->requestCount (path.toStdString()), requestsWhenPaused + 4);
    }
}

// Paused, then the window closed: the run continues as any interrupted run does, the file the
// pause stopped asked only for its rest.
TEST_F (ContinueRun, APausedRunClosedContinuesWhereItStopped)
{
    serve ({});
    const auto stalled = serverPathOf ("instrument_2_c0.dat");
    server->addFault (stalled.toStdString(), { Fault::Kind::stall, 0, stalledBytes, 60000, 1 });
    {
        auto c = startInstall();
        ASSERT_TRUE (pumpUntil ([&] { return server->bytesSent (stalled.toStdString()) == stalledBytes; }, 60000));
        pumpFor (300);
        pauseRun (c.get());
        pumpFor (300);
    } // the window closed
    server->clearFaults();
    server->resetCounts();
    auto c = continueInstall();
    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (target.getChildFile ("solVarine2 Premium"))),
               juce::StringArray());
    EXPECT_EQ (requests ("instrument_2_c0.dat"), 1);
    EXPECT_EQ (server->bytesSent (stalled.toStdString()), spec.chunkBytes - stalledBytes);
}

// Paused while an instrument's package is being unpacked: the job finishes, and its entry is
// recorded at once, so that a window closed before Resume leaves a run that does not fetch that
// package again.
TEST_F (ContinueRun, AJobThatEndsWhilePausedIsRecordedBeforeTheWindowCloses)
{
    DistributionSpec heavy;
    heavy.fileBytes = 3 << 20; // packages that take a while to unpack
    serve (heavy);
    juce::String unpacked;
    {
        auto c = startInstall();
        ASSERT_TRUE (pumpUntil (
            [&]
            {
                return c->installStep == installSteps::instruments && c->entryUnpacking && c->unzipWorker != nullptr &&
                       workerIsRunning (c.get());
            },
            120000));
        pauseRun (c.get());
        unpacked = c->unzipWorker->job.entry.webName + ".zip"; // its name on the server
        ASSERT_TRUE (pumpUntil ([&] { return c->workerFinished.load(); }, 60000)) << "the job in hand finishes";
        pumpFor (500);
        ASSERT_TRUE (c->runPaused);
    } // the window closed before Resume
    server->resetCounts();
    auto c = continueInstall();
    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (target.getChildFile ("solVarine2 Premium"))),
               juce::StringArray());
    EXPECT_EQ (requests (unpacked), 0) << unpacked << " was placed during the pause, and fetched again";
}

// The limit holds for the whole run and is the run's own: it is changed mid-run, kept by the
// record, taken up again by a continued run, and lifted when the run ends. A limited transfer is
// no stalled one: every file is asked for once, though the stall time is short.
TEST_F (ContinueRun, TheSpeedLimitIsTheRunsOwnAndAContinuedRunKeepsIt)
{
    DistributionSpec spec2;
    spec2.chunkBytes = 60 * 1024;
    serve (spec2);
    const auto stalled = serverPathOf ("instrument_2_c0.dat");
    server->addFault (stalled.toStdString(), { Fault::Kind::stall, 0, stalledBytes, 60000, 1 });
    {
        auto c = startInstall();
        EXPECT_EQ (c->speedLimitBox.getTitle(), "Speed limit");
        ASSERT_TRUE (pumpUntil ([&] { return c->speedLimitBox.isVisible(); }, 10000));
        chooseSpeedLimit (c.get(), 50);
        EXPECT_EQ (RateLimit::forAllTransfers().bytesPerSecond(), 50 * 1000000 / 8);
        chooseSpeedLimit (c.get(), 2); // changed mid-run
        EXPECT_EQ (RateLimit::forAllTransfers().bytesPerSecond(), 2 * 1000000 / 8);
        EXPECT_EQ (c->speedLimitBox.getText(), "Limit to 2 Mbit/s");
        ASSERT_TRUE (pumpUntil ([&] { return c->runProgressLabel.isVisible(); }, 30000));
        pumpFor (300);
        EXPECT_TRUE (c->runProgressLabel.getText().endsWith (", limited to 2 Mbit/s")) << c->runProgressLabel.getText();
        ASSERT_TRUE (pumpUntil ([&] { return server->bytesSent (stalled.toStdString()) == stalledBytes; }, 60000));
        pumpFor (300);
    } // closed in the middle of its sound files
    server->clearFaults();
    server->resetCounts();

    auto c = makeComponent();
    c->adminPassword = "known";
    assignServerFolders (c.get());
    installTargetChosen (c.get(), { target });
    answer (questionFor ("installation"), "OK");
    EXPECT_TRUE (pumpUntil ([&] { return c->speedLimitMbit == 2; }, 10000)) << "the continued run keeps its limit";
    EXPECT_EQ (c->speedLimitBox.getText(), "Limit to 2 Mbit/s");
    ASSERT_TRUE (pumpUntil ([&] { return c->pauseButton.isVisible(); }, 10000));
    EXPECT_EQ (RateLimit::forAllTransfers().bytesPerSecond(), 2 * 1000000 / 8);
    ASSERT_TRUE (waitForRunToEnd (*c, 120000)) << c->commentLabel.getText();
    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (target.getChildFile ("solVarine2 Premium"))),
               juce::StringArray());
    for (auto& path : generated.entryPaths)
        EXPECT_LE (server->requestCount (path.toStdString()), 1) << path << ": a limited file taken for a stalled one";
    EXPECT_EQ (RateLimit::forAllTransfers().bytesPerSecond(), 0) << "lifted when the run ends";
    EXPECT_FALSE (c->speedLimitBox.isVisible());
}

// Held by a limit far below the line, a transfer waits longer for its turn than the stall time:
// it is not stalled, and nothing is asked for twice.
TEST_F (ContinueRun, ATransferHeldByTheLimitIsNoStalledOne)
{
    DistributionSpec spec2;
    spec2.chunkBytes = 40 * 1024; // several deliveries a sound file
    serve (spec2);
    settings().stallSeconds = 0.4;
    auto c = startInstall();
    ASSERT_TRUE (pumpUntil ([&] { return c->pauseButton.isVisible(); }, 10000));
    RateLimit::forAllTransfers().limitTo (48 * 1024); // for all transfers: each waits seconds for a turn
    struct Lifted
    {
        ~Lifted() { RateLimit::forAllTransfers().limitTo (0); } // whatever becomes of the test
    } lifted;
    ASSERT_TRUE (waitForRunToEnd (*c, 120000)) << c->commentLabel.getText();
    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
    for (auto& path : generated.entryPaths)
        EXPECT_LE (server->requestCount (path.toStdString()), 1) << path << ": taken for a stalled one";
}

// What the system's accessibility tools read of the controls: their names and state.
TEST_F (ContinueRun, TheRunControlsSayWhatTheyAreAndHowTheyStand)
{
    DistributionSpec big;
    big.chunkBytes = 400 * 1024; // a run that lasts a while at a low limit
    serve (big);
    const auto stalled = serverPathOf ("instrument_2_c0.dat");
    server->addFault (stalled.toStdString(), { Fault::Kind::stall, 0, stalledBytes, 60000, 1 });
    auto c = startInstall();
    ASSERT_TRUE (pumpUntil ([&] { return server->bytesSent (stalled.toStdString()) == stalledBytes; }, 60000));
    auto* button = c->pauseButton.getAccessibilityHandler();
    auto* box = c->speedLimitBox.getAccessibilityHandler();
    ASSERT_NE (button, nullptr);
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (button->getRole(), juce::AccessibilityRole::button);
    EXPECT_EQ (button->getTitle().toStdString(), "Pause");
    EXPECT_TRUE (c->pauseButton.getWantsKeyboardFocus());
    EXPECT_TRUE (c->speedLimitBox.getWantsKeyboardFocus());
    EXPECT_EQ (box->getDescription().toStdString(), "Speed limit");
    ASSERT_NE (box->getValueInterface(), nullptr);
    EXPECT_EQ (box->getValueInterface()->getCurrentValueAsString().toStdString(), "Full speed");
    // As the command's click leaves the window (the test chose its folder without one).
    c->installButton.setVisible (false);
    c->updateButton.setVisible (false);
    pauseRun (c.get());
    EXPECT_EQ (button->getTitle().toStdString(), "Resume");
    snapshotIfAsked (*c, "paused");
    chooseSpeedLimit (c.get(), 2);
    EXPECT_EQ (box->getValueInterface()->getCurrentValueAsString().toStdString(), "Limit to 2 Mbit/s");
    server->clearFaults();
    resumeRun (c.get());
    pumpFor (1500);
    EXPECT_TRUE (c->runProgressLabel.getText().endsWith (", limited to 2 Mbit/s")) << c->runProgressLabel.getText();
    EXPECT_FALSE (runHasEnded (*c)) << "held to the limit, the run is still going";
    snapshotIfAsked (*c, "limited");
    chooseSpeedLimit (c.get(), 0); // lifted: full speed again
    EXPECT_TRUE (waitForRunToEnd (*c, 60000));
    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
}

TEST_F (ContinueRun, CancelLeavesTheFolderUntouched)
{
    serve ({});
    interruptDuringSoundFile (startInstall(), "instrument_2_c0.dat");
    const auto before = manifestOf (preliminary());
    ASSERT_TRUE (before.count (RunRecord::fileName) > 0);
    forgetShownMessageBoxes();

    auto c = makeComponent();
    c->adminPassword = "known";
    assignServerFolders (c.get());
    server->resetCounts();
    installTargetChosen (c.get(), { target });
    answer (questionFor ("installation"), "Cancel");
    pumpFor (500);

    EXPECT_FALSE (c->isTimerRunning());
    EXPECT_EQ (c->commentLabel.getText(), "Installation cancelled");
    const auto boxes = shownMessageBoxes();
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, "Duplicate folder name 'incomplete solVarine do not use'");
    EXPECT_EQ (boxes[0].text, "Please delete 'incomplete solVarine do not use'");
    EXPECT_EQ (compareManifests (before, manifestOf (preliminary())), juce::StringArray());
    EXPECT_EQ (server->requestCounts().size(), 0u);
}

TEST_F (ContinueRun, UpdateGivenThePreliminaryFolderAndCancelledJudgesThatFolderAsWithoutARecord)
{
    serve ({});
    interruptDuringSoundFile (startInstall(), "instrument_2_c0.dat");
    // As an update leaves it once its program items have gone.
    preliminary().getChildFile ("Klangor_maxmsp").deleteRecursively();
    forgetShownMessageBoxes();
    auto c = makeComponent();
    assignServerFolders (c.get());
    updateTargetChosen (c.get(), { preliminary() });
    answer (questionFor ("installation"), "Cancel");
    pumpFor (300);
    const auto boxes = shownMessageBoxes();
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_TRUE (boxes[0].title.startsWith ("This seems not to be a solVarine folder.")) << boxes[0].title;
    EXPECT_EQ (c->commentLabel.getText(), "Installation cancelled");
    EXPECT_TRUE (preliminary().getChildFile (RunRecord::fileName).existsAsFile());
}

// An interrupted update's folder is the user's library under another name: a Cancel to the
// question says what the folder is and how to finish the update, never to delete or rename it,
// whether the folder came through Update or through Install.
TEST_F (ContinueRun, CancellingAnInterruptedUpdateSaysHowToFinishIt)
{
    serve ({});
    {
        auto c = startInstall();
        ASSERT_TRUE (waitForRunToEnd (*c, 120000));
    }
    publishVersion205();
    auto c = makeComponent();
    assignServerFolders (c.get());
    c->updateMode = true;
    updateTargetChosen (c.get(), { target.getChildFile ("solVarine2 Premium") });
    interruptDuringSoundFile (std::move (c), "drum_0_c1.dat");

    for (const bool throughUpdate : { true, false })
    {
        SCOPED_TRACE (throughUpdate ? "Update" : "Install");
        forgetShownMessageBoxes();
        c = makeComponent();
        c->adminPassword = "known";
        assignServerFolders (c.get());
        c->updateMode = throughUpdate;
        if (throughUpdate)
            updateTargetChosen (c.get(), { preliminary() });
        else
            installTargetChosen (c.get(), { target });
        answer (questionFor ("update"), "Cancel");
        pumpFor (300);
        const auto boxes = shownMessageBoxes();
        ASSERT_EQ (boxes.size(), 1u);
        EXPECT_EQ (boxes[0].title, "An interrupted update waits in 'incomplete solVarine do not use'");
        EXPECT_TRUE (boxes[0].text.contains ("choose Update with this folder and answer OK")) << boxes[0].text;
        EXPECT_FALSE (boxes[0].text.containsIgnoreCase ("delete")) << boxes[0].text;
        EXPECT_FALSE (boxes[0].text.containsIgnoreCase ("rename")) << boxes[0].text;
        EXPECT_EQ (c->commentLabel.getText(), "Installation cancelled");
        EXPECT_TRUE (preliminary().getChildFile (RunRecord::fileName).existsAsFile());
        dismissAllModals();
        c.reset();
    }
}

TEST_F (ContinueRun, AFolderWithoutARecordIsRefusedAsBefore)
{
    preliminary().getChildFile ("data").createDirectory();
    serve ({});
    auto c = makeComponent();
    assignServerFolders (c.get());
    installTargetChosen (c.get(), { target });
    EXPECT_EQ (waitForAlertWindow ("An interrupted", 500), nullptr);
    const auto boxes = shownMessageBoxes();
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, "Duplicate folder name 'incomplete solVarine do not use'");
    EXPECT_EQ (c->commentLabel.getText(), "Installation cancelled");
}

TEST_F (ContinueRun, TheUpdateCommandFindsTheRunByEitherFolder)
{
    RunRecord record;
    RecordedRun run;
    run.update = true;
    run.productFolderPath = target.getChildFile ("solVarine2 Premium").getFullPathName();
    ASSERT_TRUE (preliminary().createDirectory());
    ASSERT_TRUE (record.begin (preliminary(), run));

    EXPECT_EQ (interruptedRunFor (preliminary()), std::optional<juce::File> (preliminary()));
    EXPECT_EQ (interruptedRunFor (target.getChildFile ("solVarine2 Premium")),
               std::optional<juce::File> (preliminary()));
    EXPECT_EQ (interruptedRunFor (target.getChildFile ("solVarine2")), std::nullopt) << "another library beside it";
    record.remove();
    EXPECT_EQ (interruptedRunFor (preliminary()), std::nullopt) << "no record";
}

TEST_F (ContinueRun, AnUpdateInterruptedAfterItsProgramItemsWentEndsAsAnUninterruptedOne)
{
    // Interrupted in its sound files, or while its catalogue is fetched (its program items just
    // deleted, the installed version no longer on disk). The Update command finds the run by
    // its preliminary folder, or by the library folder it came from.
    struct Case
    {
        const char* name;
        bool inCatalogue, byLibraryFolder;
    };
    for (const auto& row : { Case{ "sound files, chosen: the preliminary folder", false, false },
                             Case{ "sound files, chosen: the library folder", false, true },
                             Case{ "catalogue, chosen: the preliminary folder", true, false } })
    {
        SCOPED_TRACE (row.name);
        target.deleteRecursively();
        target.createDirectory();
        serve ({});
        {
            auto c = startInstall();
            ASSERT_TRUE (waitForRunToEnd (*c, 120000));
        }
        const auto library = target.getChildFile ("solVarine2 Premium");
        publishVersion205();

        auto c = makeComponent();
        assignServerFolders (c.get());
        c->updateMode = true;
        updateTargetChosen (c.get(), { library });
        if (row.inCatalogue)
        {
            const auto list = serverPath ("Qw7pLm2X/lists/all_chunk_files.txt").toStdString();
            server->addFault (list, { Fault::Kind::stall, 0, 10, 60000, 1 });
            ASSERT_TRUE (pumpUntil ([&] { return c->installStep == 0 && server->requestCount (list) > 0; }, 30000));
            pumpFor (300);
            c.reset();
            server->clearFaults();
            ASSERT_FALSE (preliminary().getChildFile ("docs").exists()) << "the program items are gone";
        }
        else
        {
            interruptDuringSoundFile (std::move (c), "drum_0_c1.dat");
            ASSERT_TRUE (preliminary().getChildFile ("docs").isDirectory()) << "the new program items are in place";
        }
        ASSERT_FALSE (library.exists());

        c = makeComponent();
        assignServerFolders (c.get());
        c->updateMode = true;
        server->resetCounts();
        updateTargetChosen (c.get(), { row.byLibraryFolder ? library : preliminary() });
        answer (questionFor ("update"), "OK");
        ASSERT_TRUE (waitForRunToEnd (*c, 120000)) << c->commentLabel.getText();
        EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully updated!");
        EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (library)), juce::StringArray());
        EXPECT_FALSE (preliminary().exists());

        // Only what changed and was not yet in place is fetched (in the sound files, every
        // package was, and two of the sound files); the cut file just its rest.
        const std::set<juce::String> inPlaceBefore{ serverPathOf ("horn_in_f_c0.dat"),
                                                    serverPathOf ("instrument_1_c1.dat") };
        for (auto& path : generated.entryPaths)
        {
            const bool wasInPlace =
                ! row.inCatalogue && (path.contains ("/instruments/") || inPlaceBefore.count (path) > 0);
            const bool fetched = generated.changedEntryPaths.count (path) > 0 && ! wasInPlace;
            EXPECT_EQ (server->requestCount (path.toStdString()), fetched ? 1 : 0) << path;
        }
        const auto mainPackageRequests =
            server->requestCount (serverPath ("Qw7pLm2X/solVarine2Arm64.zip").toStdString());
        if (row.inCatalogue)
        {
            // (A first start of the main package's transfer is restarted at once.)
            EXPECT_TRUE (mainPackageRequests == 1 || mainPackageRequests == 2) << mainPackageRequests;
        }
        else
        {
            EXPECT_EQ (mainPackageRequests, 0);
            EXPECT_EQ (server->bytesSent (serverPathOf ("drum_0_c1.dat").toStdString()),
                       spec.chunkBytes - stalledBytes);
        }
    }
}

TEST_F (ContinueRun, NeitherAPackageNorTheRecordReachesOutsideThePreliminaryFolder)
{
    // An instrument package that brings files named like the record and its hashes (it is
    // unpacked into the preliminary folder), and a record that names paths outside the folder.
    serve ({});
    const auto package = distribution.getFullPathName() + serverPathOf ("instrument_2.zip");
    juce::ChildProcess python;
    ASSERT_TRUE (python.start (juce::StringArray{ "python3", "-c",
                                                  "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'a'); "
                                                  "z.writestr('./InstallationRecord.txt', 'forged\\n'); "
                                                  "z.writestr('InstallationHashes.txt', 'forged\\n')",
                                                  package }) &&
                 python.waitForProcessToFinish (30000) && python.getExitCode() == 0)
        << "python3 is needed to change the package";
    interruptDuringSoundFile (startInstall(), "instrument_2_c0.dat");
    ASSERT_TRUE (RunRecord::find (preliminary()).has_value()) << "the package wrote over the record";
    EXPECT_FALSE (preliminary().getChildFile ("InstallationHashes.txt").loadFileAsString().startsWith ("forged"))
        << "the package wrote over the hashes of the files written so far";

    {
        RunRecord record;
        ASSERT_TRUE (record.resume (preliminary()));
        record.notePartIdentity ("../victim.part", { 10, "\"x\"", false, {} });
        record.noteAside ("../../../escaped");
    }
    const auto victim = target.getChildFile ("victim.part");
    ASSERT_TRUE (victim.replaceWithText ("the user's"));

    auto c = continueInstall();
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (target.getChildFile ("solVarine2 Premium"))),
               juce::StringArray());
    EXPECT_TRUE (victim.existsAsFile());
    EXPECT_FALSE (target.getChildFile ("escaped").exists());
    EXPECT_FALSE (target.getParentDirectory().getChildFile ("escaped").exists());
}

TEST_F (ContinueRun, AnInstallationInterruptedDuringAPackageEndsAsAnUninterruptedOne)
{
    // Cut during an instrument package, and during a part package while its instrument's other
    // sub-folders wait in the preliminary folder.
    struct Case
    {
        int step;
        const char* package;
    };
    for (const auto& row : { Case{ 4, "instrument_2.zip" }, Case{ 5, "drum_0.mp32.zip" } })
    {
        SCOPED_TRACE (row.package);
        target.deleteRecursively();
        target.createDirectory();
        DistributionSpec s;
        s.fileBytes = 3000; // packages larger than the cut
        serve (s);
        interruptDuring (startInstall(), row.step, row.package);
        if (row.step == 5)
        {
            ASSERT_TRUE (preliminary().getChildFile ("sampler").isDirectory()) << "a sub-folder waits aside";
        }

        auto c = continueInstall();
        EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
        EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (target.getChildFile ("solVarine2 Premium"))),
                   juce::StringArray());
        EXPECT_EQ (server->requestCount (serverPath ("Qw7pLm2X/solVarine2Arm64.zip").toStdString()), 0);
        EXPECT_EQ (requests ("horn_in_f.zip"), 0);
        EXPECT_EQ (requests (row.package), 1);
        const auto size = juce::File (distribution.getFullPathName() + serverPathOf (row.package)).getSize();
        EXPECT_EQ (server->bytesSent (serverPathOf (row.package).toStdString()), size - stalledBytes)
            << "only the rest";
        if (row.step == 5)
        {
            EXPECT_EQ (requests ("drum_0.sampler1.zip"), 0);
        }
    }
}

TEST_F (ContinueRun, FilesTheServerLacksForGoodEndTheInstallationIncompleteAndAreFetchedWhenPutRight)
{
    serve ({});
    // For good: a sound file the server does not have, and an instrument package damaged on
    // the server (every request gets the same damaged bytes).
    const auto missingChunk = distribution.getFullPathName() + serverPathOf ("instrument_1_c0.dat");
    ASSERT_TRUE (juce::File (missingChunk).deleteFile());
    const juce::File package (distribution.getFullPathName() + serverPathOf ("instrument_2.zip"));
    juce::MemoryBlock bytes;
    package.loadFileAsData (bytes);
    static_cast<char*> (bytes.getData())[bytes.getSize() / 3] ^= 0x5a;
    package.replaceWithData (bytes.getData(), bytes.getSize());

    auto c = startInstall();
    ASSERT_TRUE (waitForRunToEnd (*c, 60000)) << c->commentLabel.getText();
    EXPECT_EQ (c->commentLabel.getText(), "Installation incomplete");
    const auto boxes = shownMessageBoxes();
    ASSERT_FALSE (boxes.empty());
    EXPECT_EQ (boxes.back().title, "solVarine is not complete");
    // Instruments by name, sound files counted by instrument, and one sentence on what to do.
    const auto eolien = juce::String (juce::CharPointer_UTF8 (" \xc3\xa9olien"));
    EXPECT_EQ (boxes.back().text,
               "solVarine could not get everything from the server:\n"
               "- the instrument 'instrument 2" +
                   eolien +
                   "'\n"
                   "- 1 sound file of 'instrument 1" +
                   eolien +
                   "'\n\n"
                   "Until it is complete, the library waits in the folder 'incomplete solVarine do not use' (its "
                   "name keeps it from being used half done). Choose Install with the same folder as "
                   "before later and answer OK: solVarine then fetches only what is missing.");
    // Not finished: the preliminary folder keeps its name, its record and its log.
    EXPECT_FALSE (target.getChildFile ("solVarine2 Premium").exists());
    EXPECT_TRUE (preliminary().getChildFile (RunRecord::fileName).existsAsFile());
    EXPECT_TRUE (preliminary().getChildFile ("InstallationLogFile.txt").existsAsFile());
    EXPECT_EQ (requests ("instrument_2.zip"), 2) << "a damaged package is fetched twice, not for ever";
    EXPECT_LE (requests ("instrument_1_c0.dat"), 12) << "a missing file is asked for with growing waits";
    c.reset();

    // The server is put right; Install on the same folder fetches only what is missing.
    generated = generateDistribution (distribution, spec);
    server->resetCounts();
    c = continueInstall();
    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (target.getChildFile ("solVarine2 Premium"))),
               juce::StringArray());
    EXPECT_EQ (requests ("instrument_2.zip"), 1);
    EXPECT_EQ (requests ("instrument_1_c0.dat"), 1);
    EXPECT_EQ (requests ("instrument_1.zip"), 0);
    EXPECT_EQ (requests ("horn_in_f_c0.dat"), 0);
}

TEST_F (ContinueRun, AListThatCannotBeWrittenNeverCostsAContinuedInstallationItsFolder)
{
    serve ({});
    interruptDuringSoundFile (startInstall(), "instrument_2_c0.dat");
    const auto before = manifestOf (preliminary());
    // A folder stands where a list must be written.
    preliminary().getChildFile ("all_instruments_web.txt").deleteFile();
    preliminary().getChildFile ("all_instruments_web.txt/in the way").create();

    auto c = continueInstall();
    EXPECT_EQ (c->commentLabel.getText(), "The folder cannot be written.") << "as the box says, no download error";
    ASSERT_TRUE (preliminary().isDirectory()) << "hours of downloads deleted";
    EXPECT_TRUE (preliminary().getChildFile (RunRecord::fileName).existsAsFile());
    const auto after = manifestOf (preliminary());
    for (auto& [path, md5] : before)
    {
        if (path.contains ("/sounds/"))
        {
            EXPECT_EQ (after.count (path), 1u) << path;
        }
    }
    bool told = false;
    for (auto& box : shownMessageBoxes())
        told = told || (box.title == "The folder cannot be written" && box.text.contains ("directory"));
    EXPECT_TRUE (told) << "the system's reason, not a missing connection";
}
