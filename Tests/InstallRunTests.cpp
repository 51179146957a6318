#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include "ConnectProxy.h"
#include "net/SystemProxy.h"
#include "net/ProxyAnswers.h"
#include "Fixtures.h"
#include "engine/Completion.h"
#include "worker/UnzipWorker.h"
#include "ui/Display.h"
#include "engine/StateMachine.h"
#include "net/Transfer.h"
#include "target/TargetSelection.h"
#include "ui/Commands.h"
#include "ui/MessageBoxes.h"

namespace
{
// Two minutes, as an upper limit for one whole run including its stalls and retries. Pumping stops
// as soon as the end is seen, so a high value costs time only when a run hangs.
constexpr int runTimeoutMs = 120000;
}

class InstallRun : public DistributionFixture
{
protected:
    /** Runs until the end, keeping the last installation log seen on the way: the one the run
        leaves when it starts its end (the log is deleted once the library is whole), and the
        last one seen while pumping should the run end otherwise. */
    bool runToEnd (MainComponent& c, juce::String& lastLog)
    {
        const auto log = target.getChildFile ("incomplete solVarine do not use/InstallationLogFile.txt");
        settings().runEnding = [&lastLog, log] (const juce::File&)
        {
            if (log.existsAsFile())
                lastLog = log.loadFileAsString();
        };
        return pumpUntil (
            [&]
            {
                if (log.existsAsFile())
                    lastLog = log.loadFileAsString();
                return waitForRunToEnd (c, 0);
            },
            runTimeoutMs);
    }

    int requestsFor (const juce::String& part) const
    {
        // Adds up the requests of the paths that contain the given part. A short part such as
        // "/sounds/" covers a whole folder, while a full file name narrows the count to that file
        // in whichever location it was requested from.
        int n = 0;
        for (auto& [path, count] : server->requestCounts())
            if (juce::String (path).contains (part))
                n += count;
        return n;
    }
};

namespace
{
// JUCE 8 moved text measuring from Font to GlyphArrangement, so the call is chosen by version and
// the tests can use one name for both.
float widthOf (const juce::String& text, const juce::Font& font)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth (font, text);
#else
    return font.getStringWidthFloat (text);
#endif
}
} // namespace

TEST_F (InstallRun, PremiumInstallationGivesTheExactLibrary)
{
    serve ({});
    // The mutex lets the callback add paths from whichever thread syncs a folder. Both locals are
    // declared before the component, so they outlive it even when an ASSERT leaves the test early.
    std::mutex lock;
    std::set<juce::String> synced;
    settings().folderSynced = [&] (const juce::File& f)
    {
        const std::lock_guard<std::mutex> guard (lock);
        synced.insert (f.getFullPathName());
    };
    auto c = startInstall();
    juce::String log;
    ASSERT_TRUE (runToEnd (*c, log)) << c->commentLabel.getText();

    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
    EXPECT_EQ (c->step3Label.getText(), whatRestsText);
    EXPECT_EQ (c->step4Label.getText(), "");
    const auto library = target.getChildFile ("solVarine2 Premium");
    ASSERT_TRUE (library.isDirectory());
    // The preliminary name must be gone, which shows that the folder was renamed and not copied.
    EXPECT_FALSE (target.getChildFile ("incomplete solVarine do not use").exists());
    // compareManifests returns the differences as text, so comparing with an empty array makes a
    // failure print the files that differ.
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (library)), juce::StringArray());

    // Every folder's names reached the disk (a power cut keeps no record line whose rename it lost).
    const auto preliminary = target.getChildFile ("incomplete solVarine do not use");
    // The component goes before the lock is taken. Were the lock held during its destruction, a
    // callback waiting for the mutex could block a thread that the destructor waits for.
    c.reset();
    const std::lock_guard<std::mutex> guard (lock);
    // Folders were synced under their preliminary path, so each one found in the library is mapped
    // back: "data/groups" in "solVarine2 Premium" is looked up as "data/groups" in "incomplete
    // solVarine do not use".
    for (const auto& folder : library.findChildFiles (juce::File::findDirectories, true, "*"))
        EXPECT_TRUE (synced.count (preliminary.getChildFile (folder.getRelativePathFrom (library)).getFullPathName()))
            << folder.getRelativePathFrom (library);

    // Entries not newer than the (absent) installed library are not requested, nor are those
    // the catalogue marks as missing from the server.
    EXPECT_EQ (requestsFor ("/sounds/horn_in_f_c2.dat"), 0);
    EXPECT_EQ (requestsFor ("/sounds/horn_in_f_c3.dat"), 0);
    // Exactly one, so the probe's result has to serve as the installed file too. A second fetch of
    // the same chunk would make this 2.
    EXPECT_EQ (requestsFor ("/sounds/horn_in_f_c1.dat"), 1) << "the premium probe chunk is fetched once";
    EXPECT_TRUE (log.contains ("solVarineVersioOnDisk 1\nsolVarineVersionNew 2\n"));

    // Each sound file's lines stand together and in order, fetched ahead or not.
    const auto p = target.getChildFile ("incomplete solVarine do not use").getFullPathName();
    const auto chunkUrl = settings().baseUrl + "/files/software/Qw7pLm2X/sounds/horn_in_f_c0.dat";
    // One contiguous string is searched for, so a line of another file written between these four
    // would make the test fail. Separate searches would not notice such mixing.
    EXPECT_TRUE (
        log.contains ("\nbig7 chunk_horn in f_0_48kHz\nbig URL " + chunkUrl + "\nbig localFile " + p +
                      "/data/groups/brass/horns/horn in f/sounds/chunk_horn in f_0_48kHz\nbig download finished"))
        << log;
}

TEST_F (InstallRun, StandardInstallationLeavesOutThe96kHzMaterial)
{
    // Set before the component is created, so that the run starts out as a Standard one.
    settings().premiumEdition = false;
    serve ({});
    auto c = startInstall();
    juce::String log;
    ASSERT_TRUE (runToEnd (*c, log)) << c->commentLabel.getText();

    const auto library = target.getChildFile ("solVarine2 Standard");
    ASSERT_TRUE (library.isDirectory());
    // The 96 kHz files are absent from standardLibrary, so one that was installed by mistake shows
    // up here as a difference.
    EXPECT_EQ (compareManifests (generated.standardLibrary, manifestOf (library)), juce::StringArray());
    EXPECT_FALSE (c->premiumInstallation);
    EXPECT_EQ (requestsFor ("horn_in_f_c1.dat"), 0) << "the premium probe chunk is 96 kHz material";
}

TEST_F (InstallRun, ListsComeFromTheLocationTheVersionFileSelects)
{
    DistributionSpec s;
    // The third line of the version file selects the location. With "1" the lists must come from
    // Zr4hNv9K, and the zero count for the other location shows that it was not even tried.
    s.line3 = "1";
    serve (s);
    auto c = startInstall();
    juce::String log;
    ASSERT_TRUE (runToEnd (*c, log)) << c->commentLabel.getText();
    EXPECT_EQ (requestsFor ("/Qw7pLm2X/lists/"), 0);
    // An exact count: a list that is skipped or fetched twice changes the 18.
    EXPECT_EQ (requestsFor ("/Zr4hNv9K/lists/"), 18);
    // The first start is discarded at once, maybe before its request went out.
    EXPECT_GE (requestsFor ("/Zr4hNv9K/solVarine2Arm64.zip"), 1);
    EXPECT_LE (requestsFor ("/Zr4hNv9K/solVarine2Arm64.zip"), 2);
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (target.getChildFile ("solVarine2 Premium"))),
               juce::StringArray());
}

TEST_F (InstallRun, FaultyTransfersAreRestartedUntilTheLibraryIsComplete)
{
    serve ({});
    const auto main = serverPath ("Qw7pLm2X/solVarine2Arm64.zip");
    const auto instrument = serverPath ("Zr4hNv9K/instruments/instrument_1.zip");
    const auto part = serverPath ("Qw7pLm2X/instruments/drum_0.sampler1.zip");
    const auto chunk = serverPath ("Qw7pLm2X/sounds/horn_in_f_c0.dat");
    const auto otherChunk = serverPath ("Zr4hNv9K/sounds/horn_in_f_c1.dat");

    // The values of a fault are the kind, the HTTP status, the byte position, the duration of a
    // stall and the number of requests it affects, where -1 has no limit. This one answers three
    // requests with status 500 before the package is served.
    server->addFault (main.toStdString(), { Fault::Kind::errorStatus, 500, 0, 0, 3 });
    server->addFault (instrument.toStdString(), { Fault::Kind::dropAfter, 0, 700, 0, 2 });
    server->addFault (part.toStdString(), { Fault::Kind::errorStatus, 404, 0, 0, 2 });
    // The stall sends 100 bytes and then pauses, without an error or a closed connection. The
    // speed check has to notice it, which is what the "checkSpeed stalled at" line below proves.
    server->addFault (chunk.toStdString(), { Fault::Kind::stall, 0, 100, 8000, 1 });
    server->addFault (otherChunk.toStdString(), { Fault::Kind::dropAfter, 0, 10, 0, 2 });
    // Sent without a length on every request, so the installer has to accept this package without
    // knowing its size in advance.
    server->addFault (serverPath ("testFiles/instruments/instrument_2.zip").toStdString(),
                      { Fault::Kind::noLength, 0, 0, 0, -1 });

    auto c = startInstall();
    juce::String log;
    ASSERT_TRUE (runToEnd (*c, log)) << c->commentLabel.getText();

    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (target.getChildFile ("solVarine2 Premium"))),
               juce::StringArray());
    // The log is searched for a trace of the individual faults. An exact library alone would also
    // result if a fault had not been triggered.
    EXPECT_TRUE (log.contains ("\nHTTP status 500 " + settings().baseUrl + main));
    EXPECT_TRUE (log.contains ("\nreEstablishDownload1\nreEstablishDownload2"));
    EXPECT_TRUE (log.contains ("\nbig4 hadError ")) << log;
    EXPECT_TRUE (log.contains ("\nHTTP status 404 " + settings().baseUrl + part));
    EXPECT_TRUE (log.contains ("\ncheckSpeed stalled at ")) << log;
    EXPECT_TRUE (log.contains ("\nbig10 download error")) << log;
    EXPECT_TRUE (log.contains ("\ndownloadingInstruments hadError ")) << log;
    // Two connections are dropped after 700 bytes, so the third request is the first that can
    // complete: 2 + 1 = 3.
    EXPECT_GE (server->requestCount (instrument.toStdString()), 3);
}

TEST_F (InstallRun, APackageThatDoesNotUnpackWholeIsFetchedAgain)
{
    serve ({});
    // Each served once with one byte changed: the archive's CRC-32 check finds it.
    for (auto* path : { "Qw7pLm2X/solVarine2Arm64.zip", "Zr4hNv9K/instruments/instrument_1.zip",
                        "Qw7pLm2X/instruments/drum_0.sampler1.zip" })
    {
        const auto file = distribution.getChildFile ("files/software/" + juce::String (path));
        // The changed byte lies a third of the way into the file and the length stays the same, so
        // a comparison of sizes cannot find the damage. Unpacking has to.
        server->addFault (serverPath (path).toStdString(), { Fault::Kind::corruptByte, 0, file.getSize() / 3, 0, 1 });
    }
    auto c = startInstall();
    juce::String log;
    ASSERT_TRUE (runToEnd (*c, log)) << c->commentLabel.getText();
    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (target.getChildFile ("solVarine2 Premium"))),
               juce::StringArray());
    // One request brings the damaged package and one the good copy. A count of 1 would mean the
    // damage went unnoticed, and 3 that a good package was thrown away.
    EXPECT_EQ (requestsFor ("/Zr4hNv9K/instruments/instrument_1.zip"), 2);
    EXPECT_TRUE (log.contains ("\ndownloadingInstruments fetched again ")) << log;
    EXPECT_TRUE (log.contains ("\nbig fetched again ")) << log;
}

TEST_F (InstallRun, ACutConnectionIsNeverAFile)
{
    // A link that drops connections: inside the status line, inside the headers, inside the body.
    serve ({});
    // The link sits in front of the running server, so serve has to come first to provide the
    // port.
    FlakyLink link (server->port());
    settings().baseUrl = link.baseUrl();
    // The distribution is generated again with the link's address as its prefix. With the old
    // prefix, addresses taken from the lists would lead straight to the server and the cuts would
    // not happen.
    spec.urlPrefix = settings().baseUrl + "/files/software";
    distribution.deleteRecursively();
    generated = generateDistribution (distribution, spec);

    const char* paths[] = { "/files/software/Qw7pLm2X/lists/all_chunk_files_web.txt",
                            "/files/software/Qw7pLm2X/solVarine2Arm64.zip",
                            "/files/software/Zr4hNv9K/instruments/instrument_1.zip",
                            "/files/software/Qw7pLm2X/sounds/horn_in_f_c0.dat" };
    // Four paths with three cuts each give 12 planned cuts. With the two for the Version file
    // added after the start, 14 have to be used up before cutsLeft reports 0.
    for (auto* path : paths)
        for (long long at : { 5LL, 60LL, 400LL })
            link.cutNext (path, at);

    auto c = startInstall();
    // The Version file as the lists' reachability probe (the start-up check has passed).
    for (long long at : { 5LL, 60LL })
        link.cutNext ("/files/software/Version", at);
    juce::String log;
    ASSERT_TRUE (runToEnd (*c, log)) << c->commentLabel.getText();
    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (target.getChildFile ("solVarine2 Premium"))),
               juce::StringArray());
    // A list that was cut but accepted would lose entries or end in a broken one. The run might
    // still finish, so the message about left-out entries is looked for as well.
    for (auto& box : shownMessageBoxes())
        EXPECT_NE (box.title, "Some catalogue entries were left out") << "a list was read cut";
    EXPECT_EQ (link.cutsLeft(), 0) << "every cut happened";
}

TEST_F (InstallRun, ServerDownDuringTheMainPackageShowsTheOverlayUntilItIsBack)
{
    serve ({});
    // The package stalls after its first bytes, so the run is still in step 1 when the server goes.
    server->addFault (serverPath ("Qw7pLm2X/solVarine2Arm64.zip").toStdString(),
                      { Fault::Kind::stall, 0, 100, 10000, 2 });
    auto c = startInstall();
    ASSERT_TRUE (pumpUntil ([&] { return c->installStep == 1; }, 20000));
    // New connections are refused from here on, but the stalled transfer is already open. Dropping
    // it in the next line makes the component ask again and meet the refusal.
    server->setRefusing (true);
    c->downloadTask.reset(); // the transfer in flight is lost with the server
    ASSERT_TRUE (pumpUntil ([&] { return c->noInternetPanel.isVisible(); }, 5000));
    EXPECT_TRUE (c->noInternetLabel.isVisible());
    // Pumping on with the server still down gives the component time for further connection
    // attempts, none of which may hide the overlay.
    pumpFor (600);
    EXPECT_TRUE (c->noInternetPanel.isVisible()) << "the overlay stays while there is no connection";

    // Nothing is restarted by hand: the same component has to notice the server and finish the run
    // that was interrupted.
    server->setRefusing (false);
    juce::String log;
    ASSERT_TRUE (runToEnd (*c, log)) << c->commentLabel.getText();
    EXPECT_FALSE (c->noInternetPanel.isVisible());
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (target.getChildFile ("solVarine2 Premium"))),
               juce::StringArray());
}

TEST_F (InstallRun, QuittingDuringFetchAheadLeavesNoPartialFileUnderAFinalName)
{
    serve ({});
    // Every sound file stalls halfway, so several are in flight when the window closes.
    for (auto& f : distribution.findChildFiles (juce::File::findFiles, true, "*.dat"))
        server->addFault ("/" + f.getRelativePathFrom (distribution).toStdString(),
                          { Fault::Kind::stall, 0, f.getSize() / 2, 20000, 1 });
    auto c = startInstall();
    const auto p = target.getChildFile ("incomplete solVarine do not use");
    const auto partFilesOnDisk = [&] { return p.findChildFiles (juce::File::findFiles, true, "*.part").size(); };
    // All three conditions are needed. Step 6 and two entries in fetchAhead show that transfers
    // exist, and two part files show that they have already written to the disk.
    ASSERT_TRUE (
        pumpUntil ([&] { return c->installStep == 6 && c->fetchAhead.size() >= 2 && partFilesOnDisk() >= 2; }, 60000));
    // Destroying the component stands in for closing the window while the transfers are still
    // waiting.
    c.reset();

    int partFiles = 0, whole = 0;
    for (auto& [path, md5] : manifestOf (p))
    {
        // Part files are expected to be incomplete and are only counted. A file under a name from
        // the library must have the library's MD5, and other files, such as the log, are passed
        // over.
        if (path.endsWith (".part"))
            ++partFiles;
        else if (generated.premiumLibrary.count (path) > 0)
        {
            EXPECT_EQ (md5, generated.premiumLibrary.at (path)) << path << " is cut short under its final name";
            ++whole;
        }
    }
    EXPECT_GE (partFiles, 2) << "the files in flight stay as part files, for a later resume";
    // Without this the test would pass even if no finished file had been there to compare.
    EXPECT_GT (whole, 0);
}

TEST_F (InstallRun, TheNextPhasesPackagesComeWhileTheWalkWaitsOnItsLastFile)
{
    // The main package and the last instrument package stall (longer than the stall watch), so
    // the walk waits on each. Meanwhile the instrument packages, then the parts, are on their
    // way, and the walk takes them over: each is asked for once. A part the server never has is
    // asked for ahead too, and still ends the run incomplete, naming it.
    const auto main = serverPath ("Qw7pLm2X/solVarine2Arm64.zip").toStdString();
    const auto lastInstrument = serverPath ("Qw7pLm2X/instruments/instrument_3.zip").toStdString();
    const auto missingPart = serverPath ("Zr4hNv9K/instruments/drum_0.mp32.zip").toStdString();
    for (const bool partMissing : { false, true })
    {
        SCOPED_TRACE (partMissing ? "a part the server never has" : "every file on the server");
        // Both rounds share the fixture, so the target folder, the message boxes, the faults and
        // the counts are cleared. Counts left from the first round would turn the expected 1 for a
        // package into 2.
        target.deleteRecursively();
        target.createDirectory();
        forgetShownMessageBoxes();
        DistributionSpec s;
        s.instruments = 4;
        serve (s);
        server->clearFaults();
        server->resetCounts();
        // The main package's first request may be dropped unsent when its transfer is restarted.
        server->addFault (main, { Fault::Kind::stall, 0, 100, 3000, 2 });
        // Four instruments are numbered from 0, so instrument_3 is the last one. While it stalls,
        // the run stays in step 4 and the parts can be seen arriving.
        server->addFault (lastInstrument, { Fault::Kind::stall, 0, 100, 5000, 1 });
        if (partMissing)
            server->addFault (missingPart, { Fault::Kind::errorStatus, 404, 0, 0, -1 });

        auto c = startInstall();
        bool instrumentsDuringMain = false, partsDuringInstruments = false;
        ASSERT_TRUE (pumpUntil (
            [&]
            {
                // The overlap lasts only as long as the stall, so it is sampled on every pass and
                // the flag keeps its value once it is true. A check after the run would come too
                // late.
                instrumentsDuringMain =
                    instrumentsDuringMain || (c->installStep == 1 && requestsFor ("/instruments/instrument_") > 0);
                partsDuringInstruments =
                    partsDuringInstruments || (c->installStep == 4 && requestsFor ("/instruments/drum_0.") > 0);
                return waitForRunToEnd (*c, 0);
            },
            runTimeoutMs))
            << c->commentLabel.getText();
        EXPECT_TRUE (instrumentsDuringMain) << "the instrument packages come while the main package does";
        EXPECT_TRUE (partsDuringInstruments) << "the parts come while the last instrument package does";

        for (auto& [path, count] : server->requestCounts())
        {
            if (path == lastInstrument || path == main)
            {
                EXPECT_LE (count, 3) << path << ": restarted by the stall watch, not again and again";
            }
            else if (path == missingPart)
            {
                EXPECT_LE (count, 12) << "a missing file is asked for with growing waits";
            }
            else if (juce::String (path).endsWith (".zip"))
            {
                // This covers the packages without a fault of their own. A count of 2 would mean
                // that the walk fetched a package again instead of taking over the transfer that
                // was already running.
                EXPECT_EQ (count, 1) << path << ": fetched ahead and taken over, never fetched again";
            }
        }
        if (! partMissing)
        {
            EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
            EXPECT_EQ (
                compareManifests (generated.premiumLibrary, manifestOf (target.getChildFile ("solVarine2 Premium"))),
                juce::StringArray());
            continue;
        }
        EXPECT_EQ (c->commentLabel.getText(), "Installation incomplete");
        const auto boxes = shownMessageBoxes();
        ASSERT_FALSE (boxes.empty());
        // The user is given the instrument's name and the part in words. The next check makes sure
        // that the internal name does not appear in the report.
        EXPECT_TRUE (boxes.back().text.contains ("\n- part mp3 2 of the instrument 'drum 0'\n")) << boxes.back().text;
        EXPECT_FALSE (boxes.back().text.contains ("drum 0.mp3-2")) << "the run's own name for it";
        const auto installedPart = target.getChildFile (
            "incomplete solVarine do not use/data/groups/percussion/big 0/drum 0/sampler/part1_file.bin");
        EXPECT_TRUE (installedPart.existsAsFile()) << "the part the server has is in place";
    }
}

// An instrument the server lists wrongly is never fetched: the final report says the library
// lacks it, not plain success.
TEST_F (InstallRun, AnInstrumentListedWronglyIsNamedInTheFinalReport)
{
    serve ({});
    const auto paths = distribution.getChildFile ("files/software/Qw7pLm2X/lists/all_instrument_pathes.txt");
    auto lines = juce::StringArray::fromLines (paths.loadFileAsString());
    // Index 1 is the second line. The path climbs out of the library folder, so the installer has
    // to refuse it, and exactly one instrument is then missing from the result.
    lines.set (1, "../../outside");
    // The line ending is given explicitly because JUCE's default is "\r\n", which would change the
    // other lines of the list too.
    paths.replaceWithText (lines.joinIntoString ("\n"), false, false, "\n");
    auto c = startInstall();
    juce::String log;
    ASSERT_TRUE (runToEnd (*c, log)) << c->commentLabel.getText();
    EXPECT_EQ (c->commentLabel.getText(), "solVarine installed, but not complete");
    EXPECT_EQ (c->step2Label.getText(), "It lacks 1 instrument that the server lists wrongly.");
    EXPECT_TRUE (target.getChildFile ("solVarine2 Premium").isDirectory()) << "the rest is installed as usual";
}

// The status lines never claim what did not happen: a main package the server lacks for good is
// neither "downloaded" nor "uncompressed", while the run goes on with the instruments and sounds.
TEST_F (InstallRun, AMainPackageLeftOutIsNeverCalledDownloadedOrUncompressed)
{
    serve ({});
    // Deleting the file makes every request for it fail, so no number of retries can bring the
    // package in.
    ASSERT_TRUE (distribution.getChildFile ("files/software/Qw7pLm2X/solVarine2Arm64.zip").deleteFile());
    auto c = startInstall();
    juce::StringArray linesSeen;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            // Both labels are stored as one entry, which shows that the two texts stood on the
            // screen together. Sampling begins at step 4, when the main package has been given up.
            if (c->installStep >= 4)
                linesSeen.addIfNotAlreadyThere (c->commentLabel.getText() + " | " + c->step2Label.getText());
            return waitForRunToEnd (*c, 0);
        },
        runTimeoutMs));
    EXPECT_EQ (c->commentLabel.getText(), "Installation incomplete");
    for (const auto& line : linesSeen)
    {
        EXPECT_FALSE (line.contains ("solvarine2.zip downloaded")) << line;
        EXPECT_FALSE (line.contains ("uncompressed solVarine")) << line;
    }
    // The two checks above would also pass on an empty list. This one requires that the honest
    // wording was actually seen.
    EXPECT_TRUE (linesSeen.contains ("1. solvarine2.zip missing | 2. solVarine not uncompressed"))
        << linesSeen.joinIntoString ("\n");
}

TEST_F (InstallRun, EmptyChunkListEndsTheRunAtTheFirstSoundTick)
{
    DistributionSpec s;
    // With no chunks there is no sound transfer whose end could finish the run, so the run has to
    // end successfully without one.
    s.chunksPerInstrument = 0;
    serve (s);
    auto c = startInstall();
    juce::String log;
    ASSERT_TRUE (runToEnd (*c, log)) << c->commentLabel.getText();
    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
    // A folder that holds no sounds is looked for, to show that the instrument packages were
    // unpacked although the chunk list was empty.
    EXPECT_TRUE (target.getChildFile ("solVarine2 Premium/data/groups/brass/horns/horn in f/fotos").isDirectory());
}

TEST_F (InstallRun, AGroupFolderWithoutInstrumentsCancelsBeforeTheSounds)
{
    serve ({});
    auto c = startInstall();
    ASSERT_TRUE (pumpUntil ([&] { return c->installStep == 5; }, 60000));
    // The folder is created before the loop is pumped again, so it is in place when the next tick
    // runs. Made any earlier, it would not show what step 5 does with it.
    target.getChildFile ("incomplete solVarine do not use/data/groups/empty group").createDirectory();
    juce::String log;
    ASSERT_TRUE (runToEnd (*c, log));
    EXPECT_EQ (c->commentLabel.getText(), "Installation cancelled");
    // The step stays at 5 and the preliminary folder remains, so the run stopped before the sounds
    // and did not rename an unfinished library.
    EXPECT_EQ (c->installStep, 5);
    EXPECT_TRUE (target.getChildFile ("incomplete solVarine do not use").isDirectory());
    EXPECT_EQ (requestsFor ("/sounds/"), 0);
}

TEST_F (InstallRun, FailedFinalRenameAsksTheUserToRenameByHand)
{
    // Whatever already stands under the library's name stays as the user left it.
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> make;
        std::function<bool (const juce::File&)> stillThere;
    };
    // The three cases differ in how easily a rename could destroy them. On POSIX systems rename
    // replaces an empty folder without an error, so a failed system call cannot be relied on to
    // protect that one.
    const Case cases[] = {
        { "a folder with a file in it", [] (const juce::File& f) { f.getChildFile ("somebody's file").create(); },
          [] (const juce::File& f) { return f.getChildFile ("somebody's file").existsAsFile(); } },
        { "an empty folder", [] (const juce::File& f) { f.createDirectory(); },
          [] (const juce::File& f)
          { return f.isDirectory() && f.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0; } },
        { "a file", [] (const juce::File& f) { f.replaceWithText ("mine"); },
          [] (const juce::File& f) { return f.existsAsFile() && f.loadFileAsString() == "mine"; } },
    };
    serve ({});
    for (auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        target.deleteRecursively();
        target.createDirectory();
        const auto library = target.getChildFile ("solVarine2 Premium");
        // The obstacle is put in place before the run starts, and has to be there unchanged after
        // it.
        k.make (library);
        auto c = startInstall();
        juce::String log;
        ASSERT_TRUE (runToEnd (*c, log)) << c->commentLabel.getText();
        EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
        // The installation itself counts as successful. Only the last step is handed to the user,
        // so the files have to remain under the preliminary name.
        EXPECT_EQ (c->step4Label.getText(), "Please rename folder 'incomplete solVarine do not use' to 'solVarine2'");
        EXPECT_TRUE (target.getChildFile ("incomplete solVarine do not use").isDirectory());
        EXPECT_TRUE (k.stillThere (library));
        // The component and its open dialogs go before the next round, which deletes the target
        // folder and starts a new run.
        c.reset();
        dismissAllModals();
    }
}

TEST_F (InstallRun, TheTextThatEndsARunAtTheCatalogueIsShownWhole)
{
    // The worker's comment arrived before the tick that ends the run put the status layout back.
    serve ({});
    auto c = makeComponent();
    // The state is set by hand instead of running an installation: step 0, the worker finished and
    // the catalogue incomplete. A single tick then has to end the run, with no timing involved.
    c->preliminaryFolderPath = target.getChildFile ("incomplete solVarine do not use").getFullPathName();
    createWorker (c.get());
    c->installStep = 0;
    c->catalogueComplete = false;
    c->workerFinished = true;
    // The order matters. The comment is set first, and the tick that follows changes the layout,
    // which must neither replace the text nor leave its label too small.
    showComment (c.get(), "Couldn't find InstrumentsFile\nCancelled");
    runInstallationTick (c.get());

    EXPECT_FALSE (c->isTimerRunning()) << "the run ends";
    const auto& label = c->commentLabel;
    EXPECT_EQ (label.getText(), "Couldn't find InstrumentsFile\nCancelled");
    // Room for two lines plus the border: with a font 20 px high and 2 px of border in total, the
    // label has to be at least 42 px high.
    const auto needed = label.getFont().getHeight() * 2 + (float)label.getBorderSize().getTopAndBottom();
    EXPECT_GE ((float)label.getHeight(), needed) << "two lines in a label " << label.getHeight() << " px high";
    for (auto& line : juce::StringArray::fromLines (label.getText()))
        EXPECT_LE (widthOf (line, label.getFont()), (float)label.getWidth()) << line;
}

TEST (EditionSuffix, FollowsTheLast15Characters)
{
    struct Case
    {
        const char* path;
        bool premium;
        const char* suffix;
    };
    // The last 15 characters of "/Volumes/x/solVarine2 PREMIUM" are "Varine2 PREMIUM", which name
    // the edition in any case, so nothing is added. Those of "/Premium/Samples/solVarine2" are
    // "ples/solVarine2", so " Premium" is added. Paths of up to 15 characters get the word without
    // the leading space; "/ab/solVarine2x" is exactly at that limit.
    const Case cases[] = {
        { "/Volumes/Samples/solVarine2", true, " Premium" },
        { "/Volumes/Samples/solVarine2", false, " Standard" },
        { "/Volumes/x/solVarine2 Premium", true, "" },
        { "/Volumes/x/solVarine2 PREMIUM", true, "" },
        { "/Volumes/x/solVarine2 standard", false, "" },
        { "/Premium/Samples/solVarine2", true, " Premium" }, // only in a parent folder's name
        { "/a/solVarine2", true, "Premium" },                // 15 characters or fewer
        { "/ab/solVarine2x", false, "Standard" },            // exactly 15
    };
    for (auto& c : cases)
        EXPECT_EQ (editionSuffix (c.path, c.premium), c.suffix) << c.path;
}

//==============================================================================
// A library folder on a disk that fills up, then gets space again.
class FullDisk : public InstallRun
{
};

// A sound file small enough to wait whole in the stream's buffer meets the full disk only when
// it is flushed at its end: that failure is a full disk too, not a failure of the server's.
TEST_F (FullDisk, ASoundFileWhoseLastBytesFindNoSpaceFailsAsAFullDisk)
{
    const auto* folder = getenv ("SOLVARINE_FULL_DISK_FOLDER");
    if (folder == nullptr)
        GTEST_SKIP() << "runs under Tests/window/full-disk-test.sh, on a small tmpfs of its own";

    const std::string small (3000, 'x');
    // The accented name is written as UTF-8 bytes. A hex escape takes in all hex digits that
    // follow it, so the character after \xa9 must not be one; here it is a space.
    const auto served = temp.file (juce::String::fromUTF8 ("www/sounds/cor \xc3\xa9 0.dat"));
    served.getParentDirectory().createDirectory();
    served.replaceWithText (small);
    TestServer files (temp.file ("www").getFullPathName().toStdString());
    const auto sounds =
        juce::File (folder).getChildFile (juce::String::fromUTF8 ("data/groups/brass/cor en fa \xc3\xa9/sounds"));
    ASSERT_TRUE (sounds.createDirectory());

    // Every byte of the disk taken (a bounded loop: the tmpfs is at most 64 MB).
    const auto filler = juce::File (folder).getChildFile ("filler");
    {
        // The inner block closes the file, and so flushes it, before the transfer starts. The
        // space is then really taken when the sound file arrives.
        std::unique_ptr<FILE, int (*) (FILE*)> out (std::fopen (filler.getFullPathName().toRawUTF8(), "wb"),
                                                    std::fclose);
        ASSERT_NE (out, nullptr);
        const std::vector<char> block (64 * 1024, 'f');
        // Stops at the first short write, which is the sign of a full disk. The limit of 2048
        // blocks of 64 KB is 128 MB, twice the largest size of the tmpfs.
        for (int i = 0; i < 2048 && std::fwrite (block.data(), 1, block.size(), out.get()) == block.size(); ++i)
        {
        }
    }

    // In the URL the space becomes %20 and the accented letter %C3%A9, the same two bytes as in
    // the name of the served file.
    Transfer sound (juce::String (files.baseUrl()) + "/sounds/cor%20%C3%A9%200.dat",
                    sounds.getChildFile (juce::String::fromUTF8 ("chunk_cor en fa \xc3\xa9_0_48kHz.part")));
    ASSERT_TRUE (pumpUntil ([&] { return sound.isFinished(); }, 20000));
    EXPECT_TRUE (sound.hadError());
    // Status 200 together with an error shows that the server did its part and the failure
    // happened on this side.
    EXPECT_EQ (sound.statusCode(), 200);
    EXPECT_TRUE (sound.diskWasFull()) << "the run waits for space and tells the user";
    // A full disk and a place that cannot be written to are reported separately, and this failure
    // must count as the first.
    EXPECT_FALSE (sound.cannotWrite());
    // The other full-disk test uses the same small disk, so the filler and the data folder have to
    // go.
    filler.deleteFile();
    juce::File (folder).getChildFile ("data").deleteRecursively();
}

TEST_F (FullDisk, TheUserIsToldAndTheRunEndsWithTheExactLibraryOnceSpaceIsFreed)
{
    const auto* folder = getenv ("SOLVARINE_FULL_DISK_FOLDER");
    if (folder == nullptr)
        GTEST_SKIP() << "runs under Tests/window/full-disk-test.sh, on a small tmpfs of its own";

    target = juce::File (folder).getChildFile ("target folder");
    target.createDirectory();
    DistributionSpec s;
    // Chunks of 60000 bytes make the library outgrow the small disk. The assertion below stops the
    // test if the generated size would not do that.
    s.chunkBytes = 60000;
    serve (s);
    ASSERT_GT (generated.totalBytes, 256 * 1024) << "the library must not fit";

    auto c = startInstall();
    const auto full = [&]
    {
        for (auto& box : shownMessageBoxes())
            if (box.title == "The disk is full")
                return true;
        return false;
    };
    ASSERT_TRUE (pumpUntil (full, 60000));
    EXPECT_TRUE (c->isTimerRunning()) << "the run goes on";
    EXPECT_NE (c->commentLabel.getText(), "solVarine successfully installed!");
    // Leaves time for more transfers to fail on the full disk. The count at the end then shows
    // whether the user was told again.
    pumpFor (1000);

    // Files that failed while the disk was full (fetched ahead of the walk, most of them) are
    // tried again as soon as the walk comes to them: once space is freed none fails again, nor
    // waits out the slow retry of a full disk. (The walk's own transfer may have failed just
    // before, and be seen to just after.)
    const auto logFile = target.getChildFile ("incomplete solVarine do not use/InstallationLogFile.txt");
    const auto grow = juce::String ("mount -o remount,size=64m ") + folder;
    // Enlarging the mounted tmpfs frees space without touching the files on it. The command needs
    // the right to mount, and the test stops if it fails.
    ASSERT_EQ (std::system (grow.toRawUTF8()), 0);
    // Marks where the log stood when space was freed, so that failures from before are not
    // counted.
    const auto logSizeWhenFreed = (int)logFile.getSize();
    juce::String log;
    ASSERT_TRUE (runToEnd (*c, log)) << c->commentLabel.getText();
    // The file size is in bytes, so the offset is applied to the UTF-8 text and not to characters.
    // jmin keeps it within the text if the last copy of the log is shorter than the mark; the rest
    // is then empty.
    const auto afterFreed =
        juce::String::fromUTF8 (log.toRawUTF8() + juce::jmin (logSizeWhenFreed, (int)log.getNumBytesAsUTF8()));
    int failedAfterwards = 0;
    // Whole lines are compared, so only the first retry of a transfer counts and a
    // "reEstablishDownload2" does not.
    for (auto& line : juce::StringArray::fromLines (afterFreed))
        failedAfterwards += line == "reEstablishDownload1" ? 1 : 0;
    EXPECT_LE (failedAfterwards, 1) << afterFreed;
    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (target.getChildFile ("solVarine2 Premium"))),
               juce::StringArray());
    int boxes = 0;
    for (auto& box : shownMessageBoxes())
        boxes += box.title == "The disk is full" ? 1 : 0;
    EXPECT_EQ (boxes, 1) << "told once";
}

// Behind a company or school proxy every request goes through it: an HTTPS installation through
// a CONNECT proxy on this machine (named as users' systems name it, by https_proxy) goes through
// the proxy's tunnels and is exact.
TEST_F (InstallRun, AnInstallationBehindAProxyGoesThroughIt)
{
    if (! testCertificate().existsAsFile())
        GTEST_SKIP() << "run scripts/setup-test-ca.sh first";
    // The second argument switches the server to HTTPS, which is why the test certificate is
    // required. libcurl uses CONNECT tunnels for such requests.
    serve ({}, true);
    ConnectProxy proxy;
    // The destructor removes the variable even when a failed ASSERT returns early, so later tests
    // do not send their requests to a proxy that is gone.
    struct ProxyScope
    {
        explicit ProxyScope (const std::string& url) { setenv ("https_proxy", url.c_str(), 1); }
        ~ProxyScope() { unsetenv ("https_proxy"); }
    } scope (proxy.url());
    // libcurl reads both spellings. An entry for the local machine in either would let the
    // requests bypass the proxy.
    unsetenv ("no_proxy");
    unsetenv ("NO_PROXY");

    auto c = startInstall();
    ASSERT_TRUE (waitForRunToEnd (*c, 120000)) << c->commentLabel.getText();
    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (target.getChildFile ("solVarine2 Premium"))),
               juce::StringArray());
    // The direct way to the server is open too, so an exact library proves nothing about the
    // proxy. The tunnel count does.
    EXPECT_GT (proxy.tunnels(), 0);
}

// What the system's settings name becomes libcurl's proxy; a host that would change the URL
// (a script's answer is the network's, not ours) is no proxy at all.
TEST (SystemProxy, TheSystemsProxiesInLibcurlsForm)
{
    using systemProxy::Kind;
    // Port 0 falls back to 8080, and a bare IPv6 address gets brackets, without which its colons
    // could not be told from the one before the port; "[::1]" keeps those it has. The scheme
    // socks5h leaves name lookup to the proxy. An empty host, or one with "@", "/" or a line
    // break, gives no proxy.
    const struct
    {
        Kind kind;
        const char* host;
        int port;
        std::optional<juce::String> proxy;
    } cases[] = {
        { Kind::http, "proxy.school.example", 3128, juce::String ("http://proxy.school.example:3128") },
        { Kind::http, "10.0.0.1", 8443, juce::String ("http://10.0.0.1:8443") },
        { Kind::http, "proxy", 0, juce::String ("http://proxy:8080") },
        { Kind::socks, "[::1]", 1081, juce::String ("socks5h://[::1]:1081") },
        { Kind::http, "fd00::8", 3128, juce::String ("http://[fd00::8]:3128") },
        { Kind::http, "", 3128, std::nullopt },
        { Kind::http, "evil@host/x", 80, std::nullopt },
        { Kind::http, "host\r\nX: y", 80, std::nullopt },
    };
    for (const auto& k : cases)
        EXPECT_EQ (systemProxy::asCurlProxy (k.kind, k.host, k.port), k.proxy) << k.host;
}

// A proxy script from the network may never answer (a loop, sent by whoever answers WPAD on
// the LAN): a transfer's start waits for it a bounded time, then goes direct and says so once,
// and no other server waits behind it for longer. A script that answers is asked once per
// server and its answer kept.
TEST (SystemProxy, AScriptThatNeverAnswersMeansADirectConnectionWithinItsTimeLimit)
{
    // Shared with the threads that ask, which may outlive a failed test.
    struct Script
    {
        std::mutex m;
        std::condition_variable loopEnds;
        bool released = false;
        std::atomic<int> asks{ 0 };
        void release()
        {
            {
                const std::lock_guard<std::mutex> l (m);
                released = true;
            }
            loopEnds.notify_all();
        }
    };
    const auto script = std::make_shared<Script>();
    struct ReleasedAtTheEnd
    {
        std::shared_ptr<Script> s;
        ~ReleasedAtTheEnd() { s->release(); }
    } releasedAtTheEnd{ script };
    auto& asks = script->asks;
    ProxyAnswers answers (
        [script] (const juce::String& server) -> ProxyAnswers::Answer
        {
            ++script->asks;
            if (server.contains ("looping"))
            {
                std::unique_lock<std::mutex> l (script->m);
                script->loopEnds.wait_for (l, std::chrono::seconds (30), [&] { return script->released; });
                return juce::String ("http://late.example:3128");
            }
            return juce::String ("http://proxy.example:8080");
        },
        200, 60 * 1000);
    const auto timed = [&] (const juce::String& server)
    {
        const auto start = juce::Time::getMillisecondCounter();
        const auto answer = answers.forServer (server);
        return std::make_pair (answer, juce::Time::getMillisecondCounter() - start);
    };

    EXPECT_EQ (answers.forServer ("https://a.example"), juce::String ("http://proxy.example:8080"));
    EXPECT_EQ (answers.forServer ("https://a.example"), juce::String ("http://proxy.example:8080"));
    EXPECT_EQ (asks.load(), 1) << "asked once, then kept";

    const auto [looping, waited] = timed ("https://looping.example");
    EXPECT_EQ (looping, std::nullopt) << "direct";
    EXPECT_LT (waited, 5000u);
    const auto again = timed ("https://looping.example");
    EXPECT_EQ (again.first, std::nullopt);
    EXPECT_LT (again.second, 100u) << "the direct answer is kept, not waited for again";
    const auto other = timed ("https://b.example");
    EXPECT_EQ (other.first, std::nullopt) << "a server whose ask waits behind the script goes direct too";
    EXPECT_LT (other.second, 5000u);

    const auto notes = answers.takeNotes();
    ASSERT_EQ (notes.size(), 2) << notes.joinIntoString ("\n");
    EXPECT_TRUE (notes[0].contains ("https://looping.example") && notes[0].contains ("connecting directly"))
        << notes[0];
    EXPECT_TRUE (answers.takeNotes().isEmpty()) << "each told once";
    EXPECT_EQ (asks.load(), 2) << "one ask at a time: the looping script still holds the system";

    // The script ends at last: its answer, and the one behind it, take the place of the direct one.
    script->release();
    for (int i = 0; i < 500 && (answers.forServer ("https://looping.example") == std::nullopt ||
                                answers.forServer ("https://b.example") == std::nullopt);
         ++i)
        juce::Thread::sleep (10);
    EXPECT_EQ (answers.forServer ("https://looping.example"), juce::String ("http://late.example:3128"));
    EXPECT_EQ (answers.forServer ("https://b.example"), juce::String ("http://proxy.example:8080"));
}
