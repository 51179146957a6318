#include <gtest/gtest.h>

#include <cerrno>

#include "Fixtures.h"
#include "engine/StateMachine.h"
#include "engine/Supervision.h"
#include "net/FetchAhead.h"
#include "net/RateLimit.h"
#include "net/SharedTrust.h"
#include "net/Transfer.h"
#include "system/Log.h"
#include "system/DiskSync.h"
#include "system/Platform.h"
#include "worker/UnzipWorker.h"

namespace
{
bool waitUntilFinished (Transfer& t)
{
    return pumpUntil ([&] { return t.isFinished(); }, 20000);
}

std::string randomBody (size_t size, int seed)
{
    juce::Random random (seed);
    std::string body (size, '\0');
    for (auto& c : body)
        c = (char)random.nextInt (256);
    return body;
}
} // namespace

class Transfers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        body = randomBody (3 * 1024 * 1024, 7);
        temp.file ("www/file.bin").getParentDirectory().createDirectory();
        temp.file ("www/file.bin").replaceWithData (body.data(), body.size());
        server = std::make_unique<TestServer> (temp.file ("www").getFullPathName().toStdString());
        url = server->baseUrl() + "/file.bin";
    }

    static std::string contentsOf (const juce::File& f)
    {
        juce::MemoryBlock block;
        f.loadFileAsData (block);
        return std::string ((const char*)block.getData(), block.getSize());
    }

    /** A transfer that the server cuts after 1 MiB, then its restart from where it stopped;
        `meanwhile` changes what the server has before the restart. */
    std::unique_ptr<Transfer> cutThenRestart (Fault restartFault = {}, std::function<void()> meanwhile = {})
    {
        server->addFault ("/file.bin", { Fault::Kind::dropAfter, 0, 1024 * 1024, 0, 1 });
        auto first = std::make_unique<Transfer> (url, part);
        EXPECT_TRUE (waitUntilFinished (*first));
        EXPECT_TRUE (first->hadError()) << "a cut body is never complete";
        EXPECT_FALSE (finalFile.exists());
        const auto from = resumePointAfterStopping (first);
        EXPECT_TRUE (from.canResume());
        EXPECT_EQ (from.bytesOnDisk, 1024 * 1024);

        if (restartFault.kind != Fault::Kind::none)
            server->addFault ("/file.bin", restartFault);
        if (meanwhile)
            meanwhile();
        auto second = std::make_unique<Transfer> (url, part, from);
        EXPECT_TRUE (waitUntilFinished (*second));
        return second;
    }

    SettingsScope scope;
    TempFolder temp;
    std::string body;
    std::unique_ptr<TestServer> server;
    juce::String url;
    juce::File finalFile = temp.file ("out/file.bin");
    juce::File part = temp.file ("out/file.bin.part");
};

TEST_F (Transfers, ADroppedTransferResumesWhereItStopped)
{
    temp.file ("out").createDirectory();
    auto second = cutThenRestart();
    ASSERT_TRUE (second->isComplete());
    EXPECT_TRUE (second->wasResumed());
    EXPECT_EQ (second->getTotalLength(), (juce::int64)body.size());
    ASSERT_TRUE (second->placeAs (finalFile));
    EXPECT_FALSE (part.exists());
    EXPECT_TRUE (contentsOf (finalFile) == body);

    // The server sent the file once, plus at most one buffer of overlap: not twice.
    EXPECT_LE (server->bytesSent ("/file.bin"), (long long)body.size() + 256 * 1024);
}

TEST_F (Transfers, ARestartThatCannotContinueStartsOverAndStillGivesTheExactFile)
{
    struct Case
    {
        const char* what;
        Fault fault;
        bool changeFile;
    };
    const Case cases[] = {
        { "the server answers the Range request with 200", { Fault::Kind::ignoreRange, 0, 0, 0, 1 }, false },
        { "the file changed on the server (If-Range)", {}, true },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        temp.file ("out").deleteRecursively();
        temp.file ("out").createDirectory();
        server->resetCounts();
        // Same length, other bytes: only the validator tells them apart.
        const auto changeTheFile = [&]
        {
            body = randomBody (body.size(), 8);
            temp.file ("www/file.bin").replaceWithData (body.data(), body.size());
        };
        auto second = cutThenRestart (c.fault, c.changeFile ? std::function<void()> (changeTheFile) : nullptr);
        ASSERT_TRUE (second->isComplete());
        EXPECT_FALSE (second->wasResumed());
        ASSERT_TRUE (second->placeAs (finalFile));
        EXPECT_TRUE (contentsOf (finalFile) == body);
    }
}

TEST_F (Transfers, AnErrorPageIsNeverWrittenAsTheFile)
{
    temp.file ("out").createDirectory();
    server->addFault ("/file.bin", { Fault::Kind::errorStatus, 404, 0, 0, 1 });
    Transfer t (url, part);
    ASSERT_TRUE (waitUntilFinished (t));
    EXPECT_TRUE (t.hadError());
    EXPECT_EQ (t.statusCode(), 404);
    EXPECT_FALSE (part.exists());
    EXPECT_FALSE (t.placeAs (finalFile));
    EXPECT_FALSE (finalFile.exists());
}

TEST_F (Transfers, ABodyWithoutAnnouncedLengthThatEndsCleanlyIsComplete)
{
    temp.file ("out").createDirectory();
    server->addFault ("/file.bin", { Fault::Kind::noLength, 0, 0, 0, 1 });
    Transfer t (url, part);
    ASSERT_TRUE (waitUntilFinished (t));
    EXPECT_TRUE (t.isComplete());
    EXPECT_EQ (t.getTotalLength(), -1);
    ASSERT_TRUE (t.placeAs (finalFile));
    EXPECT_TRUE (contentsOf (finalFile) == body);
}

// A body that ends where the server closes the connection, with no length to check it by, is
// taken as whole only when two attempts in a row end so at the same length: a connection cut
// cleanly looks the same.
TEST_F (Transfers, ABodyEndedOnlyByACloseCountsOnceTwoAttemptsAgree)
{
    temp.file ("out").createDirectory();
    const auto attempt = [&] (long long cutAfter)
    {
        server->addFault ("/file.bin", { Fault::Kind::closeEnded, 0, cutAfter, 0, 1 });
        Transfer t (url, part);
        EXPECT_TRUE (waitUntilFinished (t));
        EXPECT_EQ (t.getTotalLength(), -1);
        const bool complete = t.isComplete() && t.placeAs (finalFile);
        part.deleteFile();
        return complete;
    };
    EXPECT_FALSE (attempt (1024 * 1024)) << "cut cleanly after 1 MiB";
    EXPECT_FALSE (attempt (0)) << "whole, but the attempt before ended elsewhere";
    EXPECT_FALSE (finalFile.exists());
    EXPECT_TRUE (attempt (0));
    EXPECT_TRUE (contentsOf (finalFile) == body);
    EXPECT_EQ (server->requestCount ("/file.bin"), 3);
}

//==============================================================================
// A file's progress text: its length only once it is known, never a total of 0.
class ProgressText : public DistributionFixture
{
};

TEST_F (ProgressText, ShowsTheLengthOnlyOnceTheServerHasAnnouncedIt)
{
    serve ({});
    const auto body = randomBody (3 * 1024 * 1024 + 5, 3);
    distribution.getChildFile ("files/software/big.bin").replaceWithData (body.data(), body.size());
    const auto url = settings().baseUrl + "/files/software/big.bin";
    auto c = makeComponent();
    target.getChildFile ("out").createDirectory();
    for (const bool announced : { true, false })
    {
        SCOPED_TRACE (announced ? "announced" : "no length");
        server->addFault ("/files/software/big.bin", announced ? Fault{} : Fault{ Fault::Kind::noLength, 0, 0, 0, 1 });
        c->expectedLengthMB = 0; // as set when the transfer began, before any answer
        c->downloadTask = std::make_unique<Transfer> (url, target.getChildFile ("out/big.bin.part"));
        ASSERT_TRUE (pumpUntil ([&] { return c->downloadTask->isFinished(); }, 30000));
        EXPECT_EQ (progressTail (c.get()), announced ? " 3/3MB" : " 3MB");
        c->downloadTask.reset();
        server->clearFaults();
    }
}

//==============================================================================
// The window while the server takes connections and never answers.
class SilentServerRun : public DistributionFixture
{
};

TEST_F (SilentServerRun, TheWindowAnswersAtOnceWhileTheTransferIsRetried)
{
    serve ({});
    settings().stallSeconds = 1.0;
    settings().connectTimeoutSeconds = 1.0;
    SilentServer silent;

    auto c = makeComponent();
    c->preliminaryFolderPath = target.getChildFile ("incomplete solVarine do not use").getFullPathName();
    juce::File (c->preliminaryFolderPath).createDirectory();
    openInstallationLog (c.get());
    createWorker (c.get());
    c->installStep = 1;
    c->downloadTarget = juce::File (c->preliminaryFolderPath + "/solVarine2Arm64.zip");
    c->currentUrlText = "http://127.0.0.1:" + juce::String (silent.port()) + "/files/software/x/solVarine2Arm64.zip";
    startTransfer (c.get());
    c->startTimer (200);

    // Over 4 s the transfer is restarted several times; every click and timer is answered in time.
    struct Probe : juce::Timer
    {
        void timerCallback() override { last = juce::Time::getMillisecondCounter(); }
        juce::uint32 last = juce::Time::getMillisecondCounter();
    } probe;
    probe.startTimer (100);
    juce::uint32 worstGap = 0;
    const auto until = juce::Time::getMillisecondCounter() + 4000;
    int clicks = 0;
    while (juce::Time::getMillisecondCounter() < until)
    {
        bool clicked = false;
        const auto sent = juce::Time::getMillisecondCounter();
        juce::MessageManager::callAsync ([&] { clicked = true; });
        ASSERT_TRUE (pumpUntil ([&] { return clicked; }, 1000)) << "a click waited more than 1 s";
        worstGap = juce::jmax (worstGap, juce::Time::getMillisecondCounter() - sent);
        worstGap = juce::jmax (worstGap, juce::Time::getMillisecondCounter() - probe.last);
        ++clicks;
        pumpFor (50);
    }
    EXPECT_LT (worstGap, 1000u);
    EXPECT_GT (clicks, 20);

    // The restart and the overlay come once the stall time has passed, however slow the machine
    // (a sanitizer's build is several times slower): wait for them, bounded.
    const auto logFile = juce::File (c->preliminaryFolderPath + "/InstallationLogFile.txt");
    EXPECT_TRUE (pumpUntil (
        [&] { return logFile.loadFileAsString().contains ("\nreEstablishDownload1\nreEstablishDownload2"); }, 20000))
        << logFile.loadFileAsString();
    EXPECT_TRUE (pumpUntil ([&] { return c->noInternetPanel.isVisible(); }, 20000));

    // Quitting now is as quick.
    const auto start = juce::Time::getMillisecondCounter();
    c.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);
}

// A link planted at the part file's name (by another user of a shared folder or an external
// drive) is never written through, whether the file comes whole, in segments, or continues.
TEST_F (Transfers, APartFileIsNeverWrittenThroughALinkPlantedAtItsName)
{
    temp.file ("out").createDirectory();
    const auto victim = temp.file ("someone else/victim.bin");
    victim.getParentDirectory().createDirectory();
    // Larger than what the cut leaves, so that a continuation would write into it.
    const std::string own = "somebody's own file" + std::string (2 << 20, '.');
    const auto plant = [&]
    {
        victim.replaceWithText (own);
        part.deleteFile();
        ASSERT_TRUE (victim.createSymbolicLink (part, true));
    };
    for (const bool segmented : { false, true })
    {
        SCOPED_TRACE (segmented ? "in segments" : "whole");
        settings().segmentBytesAtLeast = segmented ? 512 * 1024 : 8 << 20;
        plant();
        Transfer transfer (url, part);
        ASSERT_TRUE (waitUntilFinished (transfer));
        EXPECT_FALSE (transfer.isComplete());
        EXPECT_TRUE (victim.loadFileAsString().toStdString() == own);
    }

    // Planted between a cut and its continuation.
    settings().segmentBytesAtLeast = 8 << 20;
    part.deleteFile();
    server->addFault ("/file.bin", { Fault::Kind::dropAfter, 0, 1024 * 1024, 0, 1 });
    auto first = std::make_unique<Transfer> (url, part);
    ASSERT_TRUE (waitUntilFinished (*first));
    const auto from = resumePointAfterStopping (first);
    ASSERT_TRUE (from.canResume());
    plant();
    Transfer second (url, part, from);
    ASSERT_TRUE (waitUntilFinished (second));
    EXPECT_TRUE (victim.loadFileAsString().toStdString() == own);
}

TEST_F (Transfers, AWholeFileIsOnTheDiskWhenItsTransferCountsAsComplete)
{
    temp.file ("out").createDirectory();
    Transfer transfer (url, part);
    ASSERT_TRUE (waitUntilFinished (transfer));
    ASSERT_TRUE (transfer.isComplete());
    const auto pages = pagesNotOnDisk (part);
    if (pages < 0)
        GTEST_SKIP() << "this file system cannot tell what has reached the disk";
    EXPECT_EQ (pages, 0) << "a power cut after its record line would leave the file empty";
}

TEST_F (Transfers, TheWalksTransferStopsOneStartedAheadIntoTheSamePartFile)
{
    // Two entries whose files have one name, in two server folders: the second was started
    // ahead while the first was to be skipped; then the walk needs the first after all.
    temp.file ("www/other/file.bin").getParentDirectory().createDirectory();
    temp.file ("www/other/file.bin").replaceWithData (body.data(), body.size());
    const auto part = temp.file ("P/download/file.bin.part");
    const auto otherUrl = server->baseUrl() + "/other/file.bin";
    FetchAhead ahead;
    ahead.fill (5, -1, 2, 1,
                [&] (int index) -> std::optional<FetchAhead::Planned>
                {
                    if (index == 0)
                        return std::nullopt;
                    return FetchAhead::Planned{ otherUrl, part };
                },
                {}, {});
    ASSERT_EQ (ahead.size(), 1);

    EXPECT_EQ (ahead.take (url, part), nullptr);
    EXPECT_EQ (ahead.size(), 0) << "the part file has one writer: the walk's transfer";
}

// Files that end while the drive is being flushed are made durable together, with one flush
// for the group: a flush costs milliseconds, and small files end faster than that.
TEST_F (Transfers, FilesThatEndTogetherShareOneFlushOfTheDrive)
{
    constexpr int files = 24;
    std::vector<std::string> bodies;
    temp.file ("www/many").createDirectory();
    for (int i = 0; i < files; ++i)
    {
        bodies.push_back (randomBody (20000 + (size_t)i, 100 + i));
        temp.file ("www/many/" + juce::String (i) + ".wav")
            .replaceWithData (bodies.back().data(), bodies.back().size());
    }
    temp.file ("out").createDirectory();
    const auto bodiesSent = [&]
    {
        int n = 0;
        for (int i = 0; i < files; ++i)
            n += server->bytesSent ("/many/" + std::to_string (i) + ".wav") == (long long)bodies[(size_t)i].size() ? 1
                                                                                                                   : 0;
        return n;
    };
    std::atomic<bool> first{ true };
    settings().volumeFlushing = [&]
    {
        if (! first.exchange (false))
            return;
        // The first flush lasts until the server has sent every other file's body (at most 10 s).
        for (int waited = 0; waited < 10000 && bodiesSent() < files; waited += 10)
            juce::Thread::sleep (10);
        juce::Thread::sleep (300);
    };
    const struct HookScope
    {
        ~HookScope() { settings().volumeFlushing = nullptr; }
    } hookScope;
    const int dataBefore = diskSyncCounts().fileData, flushesBefore = diskSyncCounts().volumeFlushes;

    std::vector<std::unique_ptr<Transfer>> transfers;
    for (int i = 0; i < files; ++i)
        transfers.push_back (
            std::make_unique<Transfer> (juce::String (server->baseUrl()) + "/many/" + juce::String (i) + ".wav",
                                        temp.file ("out/" + juce::String (i) + ".part")));
    for (int i = 0; i < files; ++i)
    {
        ASSERT_TRUE (waitUntilFinished (*transfers[(size_t)i]));
        ASSERT_TRUE (transfers[(size_t)i]->isComplete()) << i;
        const auto placed = temp.file ("out/" + juce::String (i) + ".wav");
        ASSERT_TRUE (transfers[(size_t)i]->placeAs (placed));
        EXPECT_TRUE (contentsOf (placed) == bodies[(size_t)i]) << i;
    }
    EXPECT_FALSE (first) << "the files were flushed";
    EXPECT_EQ (diskSyncCounts().fileData - dataBefore, files) << "each file's bytes written out once";
    EXPECT_LT (diskSyncCounts().volumeFlushes - flushesBefore, files / 2)
        << "the files that ended together share flushes";
}

// A file whose final sync fails (the disk filled up while its pages were written back) may hold
// bytes that never reach the disk: it is fetched again from its start, never continued after them.
TEST_F (Transfers, AFileWhoseFinalSyncFailsStartsOver)
{
    temp.file ("out").createDirectory();
    syncFailureForTests() = ENOSPC;
    auto failed = std::make_unique<Transfer> (url, part);
    ASSERT_TRUE (waitUntilFinished (*failed));
    EXPECT_TRUE (failed->hadError());
    EXPECT_TRUE (failed->diskWasFull());
    EXPECT_FALSE (resumePointAfterStopping (failed).canResume());

    syncFailureForTests() = 0;
    Transfer again (url, part);
    ASSERT_TRUE (waitUntilFinished (again));
    ASSERT_TRUE (again.isComplete());
    ASSERT_TRUE (again.placeAs (finalFile));
    EXPECT_TRUE (contentsOf (finalFile) == body);
}

// The limit is the whole program's: however many transfers take from it, over any ten seconds
// they get the limit within a few per cent, and once it is lifted every take is granted.
TEST (RateLimit, ManyTransfersTogetherGetTheLimitOverAnyTenSeconds)
{
    RateLimit limit;
    for (const int mbit : { 2, 5, 20, 50 })
    {
        for (const int transfers : { 1, 8, 40 })
        {
            SCOPED_TRACE (juce::String (mbit) + " Mbit/s, " + juce::String (transfers) + " transfers");
            const auto rate = (juce::int64)mbit * 1000000 / 8;
            limit.limitTo (rate);
            // Simulated time, a millisecond a turn: each transfer offers a delivery of curl's
            // largest (16 KB) whenever it is not paused, and a paused one waits as its lane does.
            std::vector<double> resumeAt ((size_t)transfers, 0.0);
            std::vector<juce::int64> perWindow (6, 0);
            const double start = 1.0e6;
            for (double now = start; now < start + 60000.0; now += 1.0)
                for (auto& at : resumeAt)
                {
                    if (now < at)
                        continue;
                    if (limit.take (16384, now))
                        perWindow[(size_t)((now - start) / 10000.0)] += 16384;
                    else
                        at = now + limit.msUntilAvailable (now);
                }
            for (auto got : perWindow)
                EXPECT_NEAR ((double)got, (double)rate * 10.0, (double)rate * 10.0 * 0.05);
        }
    }
    limit.limitTo (0);
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE (limit.take (1 << 20, 1.0e6 + i));
    EXPECT_EQ (limit.msUntilAvailable (2.0e6), 0);
}

#if JUCE_LINUX
// Where libcurl uses OpenSSL, every handle takes the one certificate store (loading the bundle
// for each fetched list cost seconds of processor time at a run's start); that it still refuses a
// server it does not trust, StartupTest.UntrustedCertificateCountsAsNoConnection shows.
TEST (SharedTrust, EveryHandleTakesTheOneStoreWhereLibcurlUsesOpenSsl) { EXPECT_TRUE (sharedTrust::isShared()); }
#endif
