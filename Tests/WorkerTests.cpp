#include <gtest/gtest.h>

#include <thread>

#include <clocale>
#include <sys/stat.h>

#include "Fixtures.h"
#include "system/Log.h"
#include "system/DiskSync.h"
#include "system/Platform.h"
#include "ui/MessageBoxes.h"
#include "worker/ArchiveReader.h"
#include "worker/UnzipWorker.h"

// The tests share a component and the path of its preliminary folder: p and
// c->preliminaryFolderPath name the same place, so a file put below p is what a job finds, and
// what a job writes shows up below p.
class Worker : public DistributionFixture
{
protected:
    // The order matters: the base class comes first, the server is serving before any job can ask
    // it for something, and the worker is created last, when the component already has its server
    // folders and its target path.
    void SetUp() override
    {
        DistributionFixture::SetUp();
        serve ({});
        c = makeComponent();
        for (int i = 0; i < 3; ++i)
            c->serverFolders[i] = settings().serverFolders[i];
        // The folder is only named here, not created. UnknownStepRunsNoJob relies on that, and
        // tests that copy a package straight into it have to create it first.
        p = temp.file ("target/incomplete solVarine do not use");
        c->preliminaryFolderPath = p.getFullPathName();
        createWorker (c.get());
    }

    /** Runs one job the way the timer does and waits for it. */
    void runJob (int step)
    {
        c->installStep = step;
        // Cleared before the start, since a flag left true by an earlier job would let the wait
        // below end too soon.
        c->workerFinished = false;
        c->jobVersionLine3 = c->versionLine3;
        startWorkerJob (c.get());
        // Both conditions are needed: the flag can already be set while the thread is still on its
        // way out, and a test may start another job right after this one. A failed ASSERT leaves
        // only this helper; the calling test runs on.
        ASSERT_TRUE (pumpUntil ([&] { return c->workerFinished.load() && ! workerIsRunning (c.get()); }, 60000));
        pumpFor (30); // the worker's comments arrive on the message thread
    }

    /** Makes a list long enough that its body is still arriving when the stream opens, and
        has the server cut it short. */
    /** The instrument lists made long (as many lines each: lists that disagree in length are
        never read), and all_instruments.txt cut on its first fetch. */
    void serveShortList()
    {
        // Each line is 13 characters, the number and a newline. For 0 to 13,999 the digits come to
        // 58,890 and the rest to 14 x 14,000 = 196,000, so 254,890 bytes are added and a cut at
        // 200,000 falls inside the list.
        juce::String surplus;           // instruments of their own: no two share a folder
        for (int i = 0; i < 14000; ++i) // some 260 KB: past the cut at 200,000 bytes
            surplus << "surplus line " << i << "\n";
        for (auto* name : { "all_instrument_pathes.txt", "all_instruments.txt", "all_instruments_web.txt",
                            "all_instruments_where.txt", "all_instruments_last_changed.txt" })
        {
            const auto list = distribution.getChildFile ("files/software/Qw7pLm2X/lists/" + juce::String (name));
            // Keeps a second call from adding the lines again, as when a test calls this once for
            // each mode. The fault below is added anew on each call.
            if (! list.loadFileAsString().contains ("surplus line 0\n"))
                list.replaceWithText (list.loadFileAsString() + surplus, false, false, "\n");
        }
        // The last number is how many requests the fault spoils: 1 lets the second fetch through
        // whole, while -1, used in other tests, keeps the fault in force.
        server->addFault (serverPath ("Qw7pLm2X/lists/all_instruments.txt").toStdString(),
                          { Fault::Kind::dropAfter, 0, 200000, 500, 1 });
    }

    juce::File package (const juce::String& relative) const
    {
        return distribution.getChildFile ("files/software/" + relative);
    }

    // Gives the generated library's files whose path starts with the prefix, without those in a
    // sounds folder. The prefix is compared as plain text, so one that means a single folder has
    // to end in a slash: "a/horn" would also match "a/horn 2/x". An empty prefix takes in the
    // whole library.
    Manifest expectedBelow (const juce::String& prefix) const
    {
        Manifest m;
        for (auto& [path, md5] : generated.premiumLibrary)
            if (path.startsWith (prefix) && ! path.contains ("/sounds/"))
                m[path] = md5;
        return m;
    }

    std::unique_ptr<MainComponent> c;
    juce::File p;
};

TEST_F (Worker, CatalogueJobFetchesAndReadsEveryList)
{
    runJob (0);
    EXPECT_TRUE (c->catalogueComplete);
    EXPECT_EQ (c->instrumentEntries.size(), 3u);
    EXPECT_EQ (c->bigInstrumentEntries.size(), 2u);
    EXPECT_EQ (c->chunkEntries.size(), 16u);
    EXPECT_EQ (c->instrumentEntries[0].path, "brass/horns/horn in f");
    EXPECT_EQ (p.getNumberOfChildFiles (juce::File::findFiles), 0) << "list files are deleted once read";
    // The counts are added up over the list files, so a list fetched twice raises the sum above
    // 18.
    int lists = 0;
    for (auto& [path, count] : server->requestCounts())
        if (juce::String (path).contains ("/Qw7pLm2X/lists/"))
            lists += count;
    EXPECT_EQ (lists, 18);
}

// Three requests are answered with 404 and the fourth gets the list, hence the count of 4 below.
TEST_F (Worker, AListThatDoesNotOpenIsRetriedUntilItDoes)
{
    const auto list = serverPath ("Qw7pLm2X/lists/all_instruments.txt").toStdString();
    server->addFault (list, { Fault::Kind::errorStatus, 404, 0, 0, 3 });
    runJob (0);
    EXPECT_TRUE (c->catalogueComplete);
    EXPECT_EQ (server->requestCount (list), 4);
    EXPECT_EQ (c->instrumentEntries.size(), 3u);
}

TEST_F (Worker, ListWithoutAnnouncedLengthIsAccepted)
{
    server->addFault (serverPath ("Qw7pLm2X/lists/all_chunk_files.txt").toStdString(),
                      { Fault::Kind::noLength, 0, 0, 0, -1 });
    runJob (0);
    EXPECT_TRUE (c->catalogueComplete);
    EXPECT_EQ (c->chunkEntries.size(), 16u);
}

// The lists fetched side by side share one bound on the memory they hold; one that would pass
// it is left to the walk, which fetches it again on its own.
TEST_F (Worker, ListsFetchedSideBySideStayWithinTheirBoundTogether)
{
    // With a bound of zero no list fits while fetched ahead, so each one has to take the second
    // route and is requested twice: once ahead, once by the walk.
    settings().listBytesAheadAtMost = 0;
    runJob (0);
    EXPECT_TRUE (c->catalogueComplete);
    EXPECT_EQ (c->chunkEntries.size(), 16u);
    EXPECT_EQ (c->instrumentEntries[0].path, "brass/horns/horn in f");
    for (auto& [path, count] : server->requestCounts())
        if (juce::String (path).contains ("/Qw7pLm2X/lists/"))
        {
            EXPECT_EQ (count, 2) << path << ": fetched ahead, cut at the bound, then by the walk";
        }
}

TEST_F (Worker, RunsItsJobsAtLowNotBackgroundPriority)
{
    c->installStep = 7; // a step without a job: the thread starts and ends at once
    c->workerFinished = false;
    startWorkerJob (c.get());
    ASSERT_TRUE (pumpUntil ([&] { return c->workerFinished.load() && ! workerIsRunning (c.get()); }, 5000));
    // The thread has ended by now, so the priority is read from the value kept in jobPriority and
    // not from a running thread.
    EXPECT_EQ (c->unzipWorker->jobPriority.load(), juce::Thread::Priority::low);
}

TEST_F (Worker, ACutListIsFetchedAgainNeverReadCut)
{
    for (bool update : { false, true })
    {
        SCOPED_TRACE (update ? "update" : "installation");
        c->updateMode = update;
        // A file that no list names. It has to survive the job in both modes, which it might not
        // if a cut list were taken as the whole catalogue.
        p.getChildFile ("data/groups/keep me.bin").create();
        // Counts start from zero in each mode, so the 2 expected below is one cut fetch and one
        // whole fetch of that mode alone.
        server->resetCounts();
        serveShortList();
        runJob (0);
        EXPECT_TRUE (c->catalogueComplete);
        EXPECT_EQ (server->requestCount (serverPath ("Qw7pLm2X/lists/all_instruments.txt").toStdString()), 2);
        EXPECT_TRUE (p.getChildFile ("data/groups/keep me.bin").existsAsFile());
        EXPECT_TRUE (shownMessageBoxes().empty());
    }
}

TEST_F (Worker, AStopRequestEndsTheCatalogueJobWithin2Seconds)
{
    // The server refusing (the job retries), or a list arriving at a trickle (an attempt under way).
    for (bool refusing : { true, false })
    {
        SCOPED_TRACE (refusing ? "refused" : "stalled list");
        // A new worker for each round, because the one used before has been told to exit.
        createWorker (c.get());
        server->setRefusing (refusing);
        server->clearFaults();
        if (! refusing)
            for (auto* list : { "all_instrument_multipathes.txt", "all_instruments.txt", "all_chunk_files.txt" })
                server->addFault (serverPath ("Qw7pLm2X/lists/" + juce::String (list)).toStdString(),
                                  { Fault::Kind::stall, 0, 1, 30000, -1 });
        // The job is started by hand, since runJob would wait for it to finish and here it has to
        // be stopped halfway.
        c->installStep = 0;
        c->workerFinished = false;
        startWorkerJob (c.get());
        // Gives the job time to get into its retries, or into a list that has stalled, before it
        // is asked to stop.
        pumpFor (500);
        const auto start = juce::Time::getMillisecondCounter();
        c->unzipWorker->signalThreadShouldExit();
        // The wait allows 3 seconds although the limit is 2, so a job that is merely late still
        // ends before the next round and is reported by the check on elapsed time. The unsigned
        // subtraction there stays right if the millisecond counter wraps round.
        EXPECT_TRUE (c->unzipWorker->waitForThreadToExit (3000));
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2000u);
    }
    server->setRefusing (false);
}

TEST_F (Worker, UnknownStepRunsNoJob)
{
    openInstallationLog (c.get()); // no folder: the log stays closed
    // These steps have no job. The target folder was never created, so its absence afterwards
    // shows that nothing was written.
    for (int step : { 1, 2, 6, 7 })
    {
        runJob (step);
        EXPECT_FALSE (p.exists());
    }
}

TEST_F (Worker, MainPackageJobPlacesTheProgramItems)
{
    p.createDirectory();
    package ("Qw7pLm2X/solVarine2Arm64.zip").copyFileTo (p.getChildFile ("solVarine2Arm64.zip"));
    runJob (3);
    // The program package holds no instruments, so comparing with the whole library has to give
    // one difference for each file below data/groups. If the library had 10 files, 4 of them
    // there, 4 differences are right; a program file missing as well would make it 5.
    EXPECT_EQ (compareManifests (expectedBelow (""), manifestOf (p)).size(), expectedBelow ("data/groups").size())
        << "everything but the instruments";
    EXPECT_FALSE (p.getChildFile ("solVarine2Arm64.zip").exists());
    EXPECT_FALSE (p.getChildFile ("solVarine2").exists());
}

// A docs folder with something in it is left as it is: the package's own manual is not merged in,
// while the other items of the package are still placed.
TEST_F (Worker, MainPackageJobKeepsANonEmptyDocsFolder)
{
    p.getChildFile ("docs/old manual.txt").create();
    package ("Qw7pLm2X/solVarine2Arm64.zip").copyFileTo (p.getChildFile ("solVarine2Arm64.zip"));
    runJob (3);
    EXPECT_TRUE (p.getChildFile ("docs/old manual.txt").existsAsFile());
    EXPECT_FALSE (p.getChildFile ("docs/manual.txt").exists());
    EXPECT_TRUE (p.getChildFile ("Klangor_maxmsp/klangor.maxpat").existsAsFile());
}

// The job names the full path it looked for and leaves the folder empty, so a missing package
// leaves no half-made folders behind.
TEST_F (Worker, MainPackageJobWithoutThePackageOnlySaysSo)
{
    p.createDirectory();
    runJob (3);
    EXPECT_EQ (c->commentLabel.getText(), "couldn't find " + p.getFullPathName() + "/solVarine2Arm64.zip");
    EXPECT_EQ (p.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (Worker, InstrumentJobBuildsTheInstrumentFolderAndKeepsItsSounds)
{
    runJob (0);
    c->entryIndex = 0;
    const auto& horn = c->instrumentEntries[0];
    // The job takes its package from downloadTarget and its destination from the entry at
    // entryIndex, so both have to be set for the same instrument.
    c->downloadTarget = p.getChildFile (horn.name + ".zip");
    package ("Qw7pLm2X/instruments/horn_in_f.zip").copyFileTo (c->downloadTarget);
    p.getChildFile ("sounds/earlier chunk").create(); // moved aside by the timer
    runJob (4);

    Manifest actual;
    for (auto& [path, md5] : manifestOf (p))
        actual["data/groups/brass/horns/horn in f/" + path.fromFirstOccurrenceOf ("horn in f/", false, false)] = md5;
    const auto folder = p.getChildFile ("data/groups/brass/horns/horn in f");
    auto expected = expectedBelow ("data/groups/brass/horns/horn in f/");
    // The expected files leave out sounds, so the one moved aside is added by hand. Its checksum
    // comes from the result itself; what is tested is that the file is there, for if it were gone
    // this entry would have no partner in inFolder.
    expected["data/groups/brass/horns/horn in f/sounds/earlier chunk"] = manifestOf (folder)["sounds/earlier chunk"];
    Manifest inFolder;
    // Paths in the folder's manifest are relative to the instrument, so the library prefix is put
    // in front to make the keys comparable.
    for (auto& [path, md5] : manifestOf (folder))
        inFolder["data/groups/brass/horns/horn in f/" + path] = md5;
    EXPECT_EQ (compareManifests (expected, inFolder), juce::StringArray());
    EXPECT_FALSE (p.getChildFile ("Volumes").exists()) << "the unused rest of the package goes";
    EXPECT_FALSE (p.getChildFile ("sounds").exists());
}

TEST_F (Worker, InstrumentJobWithoutItsPackageAsksForItAgain)
{
    // The entry at index 1 is used with a download target that does not exist. Besides the broken
    // flag, the instrument's folder must not appear, as an empty one could pass for an installed
    // instrument.
    runJob (0);
    c->entryIndex = 1;
    c->downloadTarget = p.getChildFile ("missing.zip");
    runJob (4);
    EXPECT_TRUE (c->packageBroken) << "a package that cannot be read is fetched again, never taken as unpacked";
    EXPECT_FALSE (p.getChildFile ("data/groups/" + c->instrumentEntries[1].path).exists());
}

// A part's package holds a folder named by type and index, such as sampler1, and its contents go
// into the instrument's folder named by type alone, sampler. Folders waiting directly below the
// target, here fotos, are moved back into the instrument.
TEST_F (Worker, PartJobFillsThePartFolderAndPutsTheOtherFoldersBack)
{
    runJob (0);
    c->entryIndex = 0;
    const auto& part = c->bigInstrumentEntries[0];
    p.getChildFile ("download").createDirectory();
    package ("Qw7pLm2X/instruments/drum_0.sampler1.zip").copyFileTo (p.getChildFile ("download/files.zip"));
    p.getChildFile ("fotos/photo.jpg").create(); // moved out of the instrument folder by the timer
    runJob (5);

    const auto folder = p.getChildFile ("data/groups/" + part.path);
    EXPECT_TRUE (folder.getChildFile ("fotos/photo.jpg").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("sampler/part1_file.bin").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("sampler/part1_dir/inner.bin").existsAsFile());
    EXPECT_FALSE (p.getChildFile ("fotos").exists());
}

TEST_F (Worker, ArchiveEntriesOutsideTheirFolderAreNotExtracted)
{
    runJob (0);
    c->entryIndex = 0;
    c->downloadTarget = p.getChildFile ("horn in f.zip");
    // (A name JUCE would take for a user's home, "~name/...", is looked at as text only: the
    // packages fuzzer found it reached JUCE's File as a path first.)
    writeZip (c->downloadTarget, { { "../../escaped.txt", contentFor ("x", 1, 10) },
                                   { "~no such user/escaped.txt", contentFor ("z", 1, 10) },
                                   { "Volumes/c/horn in f/fotos/ok.jpg", contentFor ("y", 1, 10) } });
    runJob (4);
    EXPECT_FALSE (temp.file ("escaped.txt").exists());
    EXPECT_FALSE (p.getParentDirectory().getChildFile ("escaped.txt").exists());
}

namespace
{
/** Writes an archive with Python's zipfile (ZIP64 where needed, link entries), as a server's
    packages may be made; false where python3 is missing. */
bool writeArchiveWithPython (const juce::File& zip, const juce::String& program)
{
    // The program runs between opening and closing the archive and uses it as z; closing writes
    // the directory of entries. Arguments go to Python as a list, so the spaces in the target
    // folder's name need no quoting. An error in the program also gives false, through the exit
    // code.
    const auto script = zip.getSiblingFile ("make.py");
    script.replaceWithText ("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n" + program + "\nz.close()\n");
    juce::ChildProcess python;
    return python.start (juce::StringArray{ "python3", script.getFullPathName(), zip.getFullPathName() }) &&
           python.waitForProcessToFinish (60000) && python.getExitCode() == 0;
}
} // namespace

TEST (ArchiveReader, ChecksEveryEntryAndReadsZip64)
{
    TempFolder temp;
    struct Case
    {
        const char* what;
        const char* program;
        // Applied to the finished archive; an empty function leaves the archive as written.
        std::function<void (juce::File&)> damage;
        UnpackResult expected;
    };
    // 70,000 entries exceed the 65,535 that the ordinary 16-bit count can hold, which forces
    // ZIP64. For the link entry, create_system 3 marks the attributes as Unix ones, and their
    // upper 16 bits hold the file mode, here that of a symbolic link whose content is its
    // destination.
    const Case cases[] = {
        { "70,000 entries (ZIP64 count)",
          "for i in range(70000): z.writestr('d/%d.bin' % i, b'x%d' % i)",
          {},
          UnpackResult::complete },
        { "an entry whose bytes changed (CRC-32)", "z.writestr('a.bin', b'a' * 5000)",
          [] (juce::File& f)
          {
              juce::MemoryBlock m;
              f.loadFileAsData (m);
              // The header takes 30 bytes and the name a.bin 5, so the stored data runs from byte
              // 35 to 5,034 and byte 2,540 lies in its middle. Names and sizes stay right; only
              // the checksum can tell.
              static_cast<char*> (m.getData())[40 + 2500] ^= 0x5a;
              f.replaceWithData (m.getData(), m.getSize());
          },
          UnpackResult::broken },
        { "an archive cut short", "z.writestr('a.bin', b'a' * 5000)",
          [] (juce::File& f)
          {
              juce::MemoryBlock m;
              f.loadFileAsData (m);
              // The closing record of an archive without a comment is 22 bytes, so taking off 30
              // removes it and the last 8 bytes of the directory before it.
              f.replaceWithData (m.getData(), m.getSize() - 30);
          },
          UnpackResult::broken },
        { "a link entry",
          "i = zipfile.ZipInfo('link')\ni.create_system = 3\ni.external_attr = (0o120777 << 16)\n"
          "z.writestr(i, '/etc')\nz.writestr('real.bin', b'r')",
          {},
          UnpackResult::complete },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto zip = temp.file ("case.zip");
        if (! writeArchiveWithPython (zip, c.program))
            GTEST_SKIP() << "python3 is needed to write the test archives";
        if (c.damage)
            c.damage (zip);
        const auto out = temp.file ("out");
        // Each case unpacks into the same folder, so what an earlier one wrote must go before the
        // files are checked.
        out.deleteRecursively();
        juce::StringArray leftOut;
        EXPECT_EQ (unpackArchive (zip, out, leftOut), c.expected);
        if (juce::String (c.what).startsWith ("70,000"))
        {
            EXPECT_EQ (out.getChildFile ("d").getNumberOfChildFiles (juce::File::findFiles), 70000);
        }
        if (juce::String (c.what) == "a link entry")
        {
            // exists() follows a link and is false for one that leads nowhere, so the link itself
            // is asked for too. Leaving an entry out does not make the archive broken: the result
            // stays complete and the name is handed back in leftOut.
            EXPECT_FALSE (out.getChildFile ("link").exists() || out.getChildFile ("link").isSymbolicLink());
            EXPECT_EQ (leftOut, juce::StringArray ("link"));
            EXPECT_TRUE (out.getChildFile ("real.bin").existsAsFile());
        }
    }
}

// A program a package brings (the plug-in installer's applet, a tool in the main package) must
// still start once unpacked: an entry made executable keeps its execute bits, and nothing more
// (no set-user-ID, no write for others), whatever the archive says; others stay plain files.
TEST (ArchiveReader, ExecutableEntriesStayExecutableAndNothingMore)
{
    TempFolder temp;
    const auto zip = temp.file ("programs.zip");
    const auto entry = [] (const char* name, int mode)
    {
        return juce::String ("i = zipfile.ZipInfo('") + name + "')\ni.create_system = 3\ni.external_attr = (" +
               juce::String (0100000 | mode) + " << 16)\nz.writestr(i, b'#!/bin/sh\\necho ok\\n')\n";
    };
    if (! writeArchiveWithPython (zip, entry ("Contents/MacOS/applet", 0755) + entry ("tools/set uid", 04777) +
                                           entry ("Contents/Info.plist", 0644) + entry ("r\xc3\xa9glage.txt", 0600)))
        GTEST_SKIP() << "python3 is needed to write the test archives";
    const auto out = temp.file ("out");
    // An executable file where a plain entry lands: the entry's mode, not the old file's.
    ASSERT_TRUE (out.getChildFile ("Contents/Info.plist").create());
    ASSERT_TRUE (out.getChildFile ("Contents/Info.plist").setExecutePermission (true));
    juce::StringArray leftOut;
    ASSERT_EQ (unpackArchive (zip, out, leftOut), UnpackResult::complete);
    const mode_t umask = ::umask (0);
    ::umask (umask);
    const struct
    {
        const char* path;
        mode_t mode;
    } expected[] = { { "Contents/MacOS/applet", 0755 },
                     { "tools/set uid", 0755 },
                     { "Contents/Info.plist", (mode_t)(0644 & ~umask) },
                     { "r\xc3\xa9glage.txt", (mode_t)(0644 & ~umask) } };
    for (const auto& e : expected)
    {
        struct stat info;
        const auto path = out.getChildFile (juce::String (juce::CharPointer_UTF8 (e.path)));
        ASSERT_EQ (::stat (path.getFullPathName().toRawUTF8(), &info), 0) << e.path;
        EXPECT_EQ (info.st_mode & 07777, e.mode) << e.path;
    }
}

TEST_F (Worker, APartPackageNeverBringsInOrWritesThroughASymbolicLink)
{
    runJob (0);
    c->entryIndex = 0;
    const auto& part = c->bigInstrumentEntries[0];
    const auto outside = temp.file ("outside");
    outside.getChildFile ("secret.bin").create();

    // A package whose entry is a link to a folder outside, next to an ordinary file.
    const auto folderInPackage = "Volumes/c/" + part.partType + part.partIndex;
    p.getChildFile ("download").createDirectory();
    if (! writeArchiveWithPython (p.getChildFile ("download/files.zip"),
                                  "i = zipfile.ZipInfo('" + folderInPackage +
                                      "/linked')\ni.create_system = 3\n"
                                      "i.external_attr = (0o120777 << 16)\nz.writestr(i, '" +
                                      outside.getFullPathName() + "')\nz.writestr('" + folderInPackage +
                                      "/part1_file.bin', b'p')"))
        GTEST_SKIP() << "python3 is needed to write the test archive";

    // And a sub-folder already in the library that is a link to outside.
    const auto partFolder = p.getChildFile ("data/groups/" + part.path + "/" + part.partType);
    partFolder.createDirectory();
    // The library's part1_dir leads to the outside folder. Moving the package's part1_dir/new.bin
    // to its place by plain path would therefore write outside the library.
    ASSERT_TRUE (outside.createSymbolicLink (partFolder.getChildFile ("part1_dir"), true));
    // Placed where the package unpacks to, as if it had come out of the archive, so that the job
    // finds a folder with the same name as the link.
    p.getChildFile ("download/Volumes/c/" + part.partType + part.partIndex + "/part1_dir/new.bin").create();
    runJob (5);

    EXPECT_TRUE (partFolder.getChildFile ("part1_file.bin").existsAsFile());
    EXPECT_FALSE (partFolder.getChildFile ("linked").exists() || partFolder.getChildFile ("linked").isSymbolicLink())
        << "a link from the package reaches outside";
    EXPECT_FALSE (outside.getChildFile ("new.bin").exists()) << "written through the library's link";
    EXPECT_TRUE (outside.getChildFile ("secret.bin").existsAsFile());
}

// 40,000 entries of 2,000 bytes make 80 MB, enough to be still unpacking when the stop is asked
// for after 100 ms.
TEST_F (Worker, AStopRequestEndsAnUnpackingBetweenEntries)
{
    const auto zip = p.getChildFile ("big.zip");
    p.createDirectory();
    if (! writeArchiveWithPython (zip,
                                  "for i in range(40000): z.writestr('Volumes/c/x/fotos/%d.bin' % i, b'y' * 2000)"))
        GTEST_SKIP() << "python3 is needed to write the test archive";
    // unpackArchive takes no stop flag as an argument, so it is run on a juce::Thread, whose exit
    // request it can notice.
    struct Unpacker : juce::Thread
    {
        Unpacker (juce::File z, juce::File o) : juce::Thread ("unpack"), zip (z), out (o) {}
        void run() override { result = unpackArchive (zip, out, leftOut); }
        juce::File zip, out;
        juce::StringArray leftOut;
        // Starts as complete, so that stopped can only come from the call itself.
        UnpackResult result = UnpackResult::complete;
    } unpacker (zip, p.getChildFile ("out"));
    unpacker.startThread();
    juce::Thread::sleep (100);
    const auto asked = juce::Time::getMillisecondCounter();
    unpacker.signalThreadShouldExit();
    // The result is read only once the thread has ended; until then run() may still be writing it.
    ASSERT_TRUE (unpacker.waitForThreadToExit (2000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - asked, 2000u);
    EXPECT_EQ (unpacker.result, UnpackResult::stopped);
}

TEST_F (Worker, UnsafeCatalogueEntriesAreLeftOutAndReported)
{
    const auto lists = distribution.getChildFile ("files/software/Qw7pLm2X/lists");
    // Both lists keep three lines, as lists of unequal length would not be read at all. The second
    // entry has a path that climbs out of the library; the third has an absolute path and also a 7
    // in the other list, yet counts as one rejection.
    lists.getChildFile ("all_instrument_pathes.txt")
        .replaceWithText ("brass/horns/horn in f\n../../outside\n/etc\n", false, false, "\n");
    lists.getChildFile ("all_instruments_where.txt").replaceWithText ("0\n1\n7\n", false, false, "\n");
    runJob (0);
    ASSERT_EQ (c->instrumentEntries.size(), 1u);
    EXPECT_EQ (c->instrumentEntries[0].path, "brass/horns/horn in f");
    EXPECT_EQ (c->rejectedEntries.size(), 2);
    const auto boxes = shownMessageBoxes();
    ASSERT_FALSE (boxes.empty());
    EXPECT_EQ (boxes.back().title, "Some of the library is listed wrongly on the server");
    // In the user's words: the instruments by name, nothing of catalogues, landing places or
    // Unicode forms.
    const auto names = juce::StringArray::fromLines (
        distribution.getChildFile ("files/software/Qw7pLm2X/lists/all_instruments.txt").loadFileAsString());
    EXPECT_TRUE (boxes.back().text.contains ("\n- the instrument '" + names[1] + "'\n- the instrument '" + names[2] +
                                             "'\n\nThe installation goes on without them."))
        << boxes.back().text;
    // Parts of words are enough here: "entr" catches both entry and entries.
    for (auto* word : { "catalogue", "entr", "landing", "Unicode", "accent form" })
        EXPECT_FALSE (boxes.back().text.containsIgnoreCase (word)) << word;
}

// Building an instrument anew clears its folder: a catalogue path that names a folder holding
// other instruments ("brass/horns" beside "brass/horns/horn in f") or the groups folder itself
// ("brass/.", "." or a trailing slash) would clear theirs.
TEST_F (Worker, CataloguePathsThatNameOtherInstrumentsFoldersAreLeftOut)
{
    const char* const cases[] = { "brass/horns",  "brass/horns/.",        ".", "brass/horns/horn in f/", "./brass",
                                  "brass//horns", "brass/horns/horn in f" }; // the last: the same folder again
    const auto lists = distribution.getChildFile ("files/software/Qw7pLm2X/lists");
    for (auto* path : cases)
    {
        // The doubtful path stands between two good ones, so the checks also show that the entry
        // after it is still read, now at index 1. The count of rejected entries stays at 1 for
        // each path, so it must not carry over from the run before.
        lists.getChildFile ("all_instrument_pathes.txt")
            .replaceWithText (juce::String ("brass/horns/horn in f\n") + path + "\nstrings/v1\n", false, false, "\n");
        runJob (0);
        ASSERT_EQ (c->instrumentEntries.size(), 2u) << path;
        EXPECT_EQ (c->instrumentEntries[0].path, "brass/horns/horn in f") << path;
        EXPECT_EQ (c->instrumentEntries[1].path, "strings/v1") << path;
        EXPECT_EQ (c->rejectedEntries.size(), 1) << path;
    }
}

// Lists of different lengths would pair every later entry with its neighbour's names (a sound
// file fetched into another's name and recorded done): they are fetched again, and lists that
// still disagree stop the run with words, before anything is read.
TEST_F (Worker, ListsOfDifferentLengthsAreFetchedAgainAndStopTheRunWhenTheyStillDisagree)
{
    settings().retryFirstSeconds = 0.2;
    const auto lists = distribution.getChildFile ("files/software/Qw7pLm2X/lists");
    const auto webList = lists.getChildFile ("all_chunk_files_web.txt");
    const auto whole = webList.loadFileAsString();
    // Without trimEnd the newline that closes the list would count as one more, empty line.
    auto shorter = juce::StringArray::fromLines (whole.trimEnd());
    shorter.remove (1); // a stale copy: one line fewer, every later line shifted
    const auto stale = shorter.joinIntoString ("\n") + "\n";
    const std::string path = "/files/software/Qw7pLm2X/lists/all_chunk_files_web.txt";

    // Stale at the first fetch only, as right after a publish.
    webList.replaceWithText (stale, false, false, "\n");
    // Puts the whole list back as soon as the first request has been counted, so that the second
    // fetch finds it. The loop gives up after 600 x 10 ms, about 6 seconds, so join() returns even
    // if no request comes.
    std::thread publisher (
        [&]
        {
            for (int i = 0; i < 600 && server->requestCount (path) < 1; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            webList.replaceWithText (whole, false, false, "\n");
        });
    runJob (0);
    publisher.join();
    EXPECT_TRUE (c->catalogueComplete);
    EXPECT_EQ (server->requestCount (path), 2);
    ASSERT_EQ (c->chunkEntries.size(), (size_t)juce::StringArray::fromLines (whole.trimEnd()).size());
    // The web name is what follows the first space of a line. The last entry is the one to look
    // at, since a line lost anywhere before it would shift it.
    EXPECT_EQ (c->chunkEntries.back().webName,
               juce::StringArray::fromLines (whole.trimEnd())[c->chunkEntries.size() - 1].fromFirstOccurrenceOf (
                   " ", false, false));

    // Stale for good: the run stops, nothing read.
    webList.replaceWithText (stale, false, false, "\n");
    server->resetCounts();
    runJob (0);
    EXPECT_FALSE (c->catalogueComplete);
    EXPECT_TRUE (c->listsDisagree);
    // The stale list is now fetched as often as the settings allow. The entries read by the first
    // run must be gone as well, or the run would stop with a catalogue from earlier.
    EXPECT_EQ (server->requestCount (path), settings().listAttempts);
    EXPECT_TRUE (c->chunkEntries.empty());
    EXPECT_TRUE (c->commentLabel.getText().startsWith ("The server is updating its lists"))
        << c->commentLabel.getText();
}

TEST (ArchiveReader, NamesUnpackAsWrittenWhateverTheProcessLocale)
{
    // The program runs in the C locale, as a program started from the Finder does.
    std::setlocale (LC_ALL, "C");
    TempFolder temp;
    struct Case
    {
        const char* what;
        const char* program;
        // Given as UTF-8 bytes. The literal is split after \x87 because the letter a that follows
        // would otherwise be read as another hex digit.
        juce::String expectedFile;
    };
    // Python sets the UTF-8 flag by itself for a name that is not plain ASCII. For the other case
    // the archive is written with the ASCII name "cafQ Za" and closed, then Q and Z are swapped
    // for the bytes 0x82 and 0x80 wherever the name occurs. The length stays the same, so the
    // offsets in the archive still hold; the second close() does nothing.
    const Case cases[] = {
        { "UTF-8 flag, as zip tools write accented names",
          "z.writestr('Volumes/c/Cor anglais \\u00e9 2/fotos/Fl\\u00fbte \\u00e0 bec.bin', b'u')",
          juce::CharPointer_UTF8 ("Volumes/c/Cor anglais \xc3\xa9 2/fotos/Fl\xc3\xbbte \xc3\xa0 bec.bin") },
        // Without the flag a name is code page 437: 0x82 is e acute, 0x80 C cedilla.
        { "no UTF-8 flag, code page 437",
          "z.writestr('Volumes/c/cafQ Za/x.bin', b'c')\nz.close()\n"
          "d = open(sys.argv[1], 'rb').read().replace(b'cafQ Za', b'caf\\x82 \\x80a')\n"
          "open(sys.argv[1], 'wb').write(d)",
          juce::CharPointer_UTF8 ("Volumes/c/caf\xc3\xa9 \xc3\x87"
                                  "a/x.bin") },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto zip = temp.file ("names.zip");
        if (! writeArchiveWithPython (zip, c.program))
            GTEST_SKIP() << "python3 is needed to write the test archives";
        const auto out = temp.file ("out");
        out.deleteRecursively();
        juce::StringArray leftOut;
        EXPECT_EQ (unpackArchive (zip, out, leftOut), UnpackResult::complete);
        EXPECT_TRUE (out.getChildFile (c.expectedFile).existsAsFile());
        EXPECT_TRUE (leftOut.isEmpty());
    }
}

// Here the entry "data" has the name of a folder that holds a library. Putting the file in its
// place would delete the sounds below it, so the entry is left out and named, and the entries
// after it are still unpacked.
TEST (ArchiveReader, AFileEntryNeverReplacesAFolder)
{
    TempFolder temp;
    const auto out = temp.file ("library");
    out.getChildFile ("data/groups/horn/sounds/chunk.dat").create();
    auto zip = temp.file ("data.zip");
    if (! writeArchiveWithPython (zip, "z.writestr('data', b'not a folder')\nz.writestr('other.bin', b'o')"))
        GTEST_SKIP() << "python3 is needed to write the test archive";
    juce::StringArray leftOut;
    EXPECT_EQ (unpackArchive (zip, out, leftOut), UnpackResult::complete);
    EXPECT_TRUE (out.getChildFile ("data/groups/horn/sounds/chunk.dat").existsAsFile());
    EXPECT_EQ (leftOut, juce::StringArray ("data"));
    EXPECT_TRUE (out.getChildFile ("other.bin").existsAsFile());
}

TEST (ArchiveReader, UnpackedFilesAreOnTheDiskBeforeThePackageCountsAsPlaced)
{
    TempFolder temp;
    const auto zip = temp.file ("instrument.zip");
    std::map<juce::String, juce::MemoryBlock> entries;
    for (int i = 0; i < 4; ++i)
        entries["Volumes/c/x/sampler/" + juce::String (i) + ".bin"] =
            contentFor ("durable" + juce::String (i), 1, 300000);
    ASSERT_TRUE (writeZip (zip, entries));
    const auto out = temp.file ("out");
    juce::StringArray leftOut;
    // The counters run on through the whole process, so only their increase during this call is
    // compared.
    const int dataBefore = diskSyncCounts().fileData, flushesBefore = diskSyncCounts().volumeFlushes,
              wholeBefore = diskSyncCounts().wholeFiles;
    ASSERT_EQ (unpackArchive (zip, out, leftOut), UnpackResult::complete);
    // Each file's bytes written out, and one flush of the drive for the package.
    EXPECT_EQ (diskSyncCounts().fileData - dataBefore, 4);
    EXPECT_EQ (diskSyncCounts().volumeFlushes - flushesBefore, 1);
    EXPECT_EQ (diskSyncCounts().wholeFiles - wholeBefore, 0);
    for (int i = 0; i < 4; ++i)
    {
        const auto file = out.getChildFile ("Volumes/c/x/sampler/" + juce::String (i) + ".bin");
        const auto pages = pagesNotOnDisk (file);
        // A negative number means the file system cannot answer. The counters have been checked by
        // then, so that part of the test holds there too.
        if (pages < 0)
            GTEST_SKIP() << "this file system cannot tell what has reached the disk";
        EXPECT_EQ (pages, 0) << file.getFileName() << ": a power cut now would leave it empty";
    }
}

// A list line that is no well-formed text (a byte that opens a sequence it never finishes, an
// overlong form, a line far too long) never becomes a name or an address: its entry is left
// out and told, as an unsafe one is, and the others are read as they stand.
// A list longer or larger than any catalogue (a server gone wrong, or a hostile one) is never
// read into memory: the run stops and says why, as for a list the server lacks. The bounds are
// lowered here to the served lists' own size: one line or one byte more stops the run.
TEST_F (Worker, AListPastItsBoundsIsNotReadAndTheRunStopsWithItsWords)
{
    int longest = 0;
    juce::int64 largest = 0;
    for (auto& list : distribution.getChildFile ("files/software/Qw7pLm2X/lists")
                          .findChildFiles (juce::File::findFiles, false, "*.txt"))
    {
        longest = std::max (longest, list.loadFileAsString().retainCharacters ("\n").length());
        largest = std::max (largest, list.getSize());
    }
    const struct
    {
        int linesAtMost;
        juce::int64 bytesAtMost;
        bool stops;
    } cases[] = { { longest, largest, false }, { longest - 1, largest, true }, { longest, largest - 1, true } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.linesAtMost) + " lines, " + juce::String (k.bytesAtMost) + " bytes");
        settings().listLinesAtMost = k.linesAtMost;
        settings().listFileBytesAtMost = k.bytesAtMost;
        c->instrumentEntries.clear();
        c->chunkEntries.clear();
        runJob (0);
        EXPECT_EQ (c->catalogueComplete, ! k.stops);
        EXPECT_EQ (c->listLacking, k.stops);
        if (! k.stops)
            continue;
        EXPECT_TRUE (c->instrumentEntries.empty() && c->chunkEntries.empty()) << "nothing read";
        EXPECT_TRUE (c->commentLabel.getText().contains ("is far longer than any solVarine library needs"))
            << c->commentLabel.getText();
        EXPECT_TRUE (c->catalogueLogRows.joinIntoString ("\n").contains ("list past its bounds: all_"));
    }
}

TEST_F (Worker, ListLinesThatAreNotTextLeaveTheirEntryOutAndTold)
{
    const char* const webNames[] = { "horn#\xe0"
                                     "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
                                     "horn\xc0\x80"
                                     "nul",
                                     nullptr };
    const auto list = distribution.getChildFile ("files/software/Qw7pLm2X/lists/all_instruments_web.txt");
    const auto lines = juce::StringArray::fromLines (list.loadFileAsString());
    for (const char* const* bad = webNames;; ++bad)
    {
        std::string body (*bad != nullptr ? *bad : std::string (20000, 'w')); // the last: a line too long
        for (int i = 1; i < lines.size(); ++i)
            if (lines[i].isNotEmpty())
                body += "\n" + lines[i].toStdString();
        body += "\n";
        list.replaceWithData (body.data(), body.size());
        runJob (0);
        SCOPED_TRACE (body.substr (0, 12));
        EXPECT_TRUE (c->catalogueComplete);
        ASSERT_EQ (c->rejectedEntries.size(), 1);
        EXPECT_TRUE (c->rejectedEntries[0].contains ("not valid text")) << c->rejectedEntries[0];
        EXPECT_EQ (c->instrumentEntries.size(), 2u);
        for (auto& e : c->instrumentEntries)
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (e.webName.toRawUTF8(), 1 << 20));
        if (*bad == nullptr)
            break;
    }
}
