#include <gtest/gtest.h>

#include <fcntl.h>
#if defined(__linux__)
#include <sys/inotify.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "Fixtures.h"
#include "engine/Completion.h"
#include "engine/LibraryRepair.h"
#include "engine/StateMachine.h"
#include "record/LibraryManifest.h"
#include "system/FileHash.h"
#include "target/TargetSelection.h"
#include "ui/Commands.h"

//==============================================================================
// Repair: an Update brings back what is missing or damaged in the library, and nothing else.

class Repair : public DistributionFixture
{
protected:
    void SetUp() override
    {
        DistributionFixture::SetUp();
        serve ({});
        auto c = startInstall();
        ASSERT_TRUE (waitForRunToEnd (*c, 120000));
        ASSERT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
        library = target.getChildFile ("solVarine2 Premium");
        manifestFile = LibraryManifest::fileFor (library.getFullPathName());
        ASSERT_TRUE (manifestFile.existsAsFile()) << "the installation leaves its manifest beside the library";
    }

    /** Update, as the Update command runs it, and wait for its end; the server's counts start
        with it. */
    std::unique_ptr<MainComponent> update (CheckDepth depth = CheckDepth::quick)
    {
        auto c = makeComponent();
        assignServerFolders (c.get());
        c->updateMode = true;
        c->checkDepth = depth;
        server->resetCounts();
        updateTargetChosen (c.get(), { library });
        EXPECT_TRUE (waitForRunToEnd (*c, 120000)) << c->commentLabel.getText();
        return c;
    }

    /** The library's entries the server was asked for (server paths' ends), lists and the main
        package aside (an update run always fetches those). */
    std::set<juce::String> entriesRequested() const
    {
        std::set<juce::String> requested;
        for (auto& path : generated.entryPaths)
            if (server->requestCount (path.toStdString()) > 0)
                requested.insert (path.fromLastOccurrenceOf ("/", false, false));
        return requested;
    }

    /** The tree exact, and the manifest vouching for it; every file with its hash unless the
        library had no manifest to take the hashes of the files the run left from. */
    void expectExactLibrary (bool everyFileHashed = true) const
    {
        EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (library)), juce::StringArray());
        LibraryManifest m;
        EXPECT_EQ (LibraryManifest::read (manifestFile, m), LibraryManifest::Reading::read);
        EXPECT_EQ (m.files.size(), generated.premiumLibrary.size()) << "the manifest vouches for the library";
        for (const auto& f : m.files)
        {
            EXPECT_TRUE (f.hash.has_value() || ! everyFileHashed)
                << f.path << ": every file the runs wrote has its hash";
        }
    }

    juce::File file (const char* utf8Path) const
    {
        return library.getChildFile (juce::String (juce::CharPointer_UTF8 (utf8Path)));
    }

    /** Other bytes, of the same size. */
    static void overwriteSameSize (const juce::File& f)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (f.loadFileAsData (bytes));
        for (size_t i = 0; i < bytes.getSize(); ++i)
            bytes[i] = (char)(bytes[i] ^ 0x5a);
        ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    juce::File library, manifestFile;
};

// Each damage in turn on the same library: the update fetches exactly the entries that bring
// the damaged files back (an instrument with its sound files), the tree is exact again, and the
// report says what was repaired.
TEST_F (Repair, EachDamageBringsBackOnlyItsEntries)
{
    const char* instrument1 = "data/groups/strings/section 1/instrument 1 \xc3\xa9olien";
    const struct
    {
        const char* what;
        std::function<void()> damage;
        std::set<juce::String> fetched;
        const char* report;
    } cases[] = {
        { "a sound file deleted",
          [&] { ASSERT_TRUE (file ("data/groups/brass/horns/horn in f/sounds/chunk_horn in f_0_48kHz").deleteFile()); },
          { "horn_in_f_c0.dat" },
          "Repaired 1 sound file." },
        { "a sound file cut short",
          [&]
          {
              const auto f = file ("data/groups/strings/section 1/instrument 1 \xc3\xa9olien/sounds/"
                                   "chunk_instrument 1 \xc3\xa9olien_1_96kHz_24bit-0");
              ASSERT_TRUE (f.existsAsFile());
              ASSERT_EQ (::truncate (f.getFullPathName().toRawUTF8(), f.getSize() / 2), 0);
          },
          { "instrument_1_c1.dat" },
          "Repaired 1 sound file." },
        { "a file of an instrument overwritten with other bytes of the same size",
          [&] {
              overwriteSameSize (
                  file ("data/groups/strings/section 2/instrument 2 \xc3\xa9olien/sampler/sampler_file.bin"));
          },
          { "instrument_2.zip" },
          "Repaired 1 instrument." },
        { "an instrument's folder removed",
          [&] { ASSERT_TRUE (file (instrument1).deleteRecursively()); },
          { "instrument_1.zip", "instrument_1_c0.dat", "instrument_1_c1.dat", "instrument_1_c2.dat",
            "instrument_1_c3.dat" },
          "Repaired 1 instrument and 4 sound files." },
        { "the premium library's probe file deleted (the library stays premium)",
          [&]
          {
              ASSERT_TRUE (file ("data/groups/brass/horns/horn in f/sounds/"
                                 "chunk_horn in f_Dorrance-Pelt Ivo_103_96kHz_24bit-0")
                               .deleteFile());
          },
          { "horn_in_f_c1.dat" },
          "Repaired 1 sound file." },
        { "a program file deleted (every update brings the program anew)",
          [&] { ASSERT_TRUE (file ("Klangor_standalone/#solVarine Klangor.zip").deleteFile()); },
          {},
          "Repaired the program files." },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        k.damage();
        auto c = update();
        EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully updated!");
        EXPECT_EQ (c->step2Label.getText(), k.report);
        EXPECT_EQ (entriesRequested(), k.fetched);
        expectExactLibrary();
        EXPECT_FALSE (missingListFor (library.getFullPathName()).exists());
    }
}

// Bytes changed with the file's time put back are beyond the quick check (it costs the server
// nothing: an intact library asks for no list and no file); the full check reads every file and
// finds them.
TEST_F (Repair, TheFullCheckFindsWhatTheQuickCheckCannotSee)
{
    const auto sound = file ("data/groups/brass/horns/horn in f/sounds/chunk_horn in f_0_48kHz");
    struct stat before;
    ASSERT_EQ (::stat (sound.getFullPathName().toRawUTF8(), &before), 0);
    overwriteSameSize (sound);
#if defined(__APPLE__)
    const struct timespec times[2] = { before.st_atimespec, before.st_mtimespec };
#else
    const struct timespec times[2] = { before.st_atim, before.st_mtim };
#endif
    ASSERT_EQ (::utimensat (AT_FDCWD, sound.getFullPathName().toRawUTF8(), times, 0), 0);

    auto quick = update();
    EXPECT_EQ (quick->commentLabel.getText(), "solVarine already up to date.");
    EXPECT_TRUE (server->requestCounts().empty()) << "the quick check asks the server nothing";

    auto full = update (CheckDepth::full);
    EXPECT_EQ (full->commentLabel.getText(), "solVarine successfully updated!");
    EXPECT_EQ (full->step2Label.getText(), "Repaired 1 sound file.");
    EXPECT_EQ (entriesRequested(), std::set<juce::String> ({ "horn_in_f_c0.dat" }));
    expectExactLibrary();
}

// A library adopted from an earlier installer has a manifest of sizes only. The window says how
// many files cannot be verified yet; a full check reads them once and takes their hashes, so
// that a later overwrite with other bytes of the same size is found and repaired.
TEST_F (Repair, AFullCheckTakesTheHashesAManifestLacksAndThenSeesSameSizeDamage)
{
    LibraryManifest m;
    ASSERT_EQ (LibraryManifest::read (manifestFile, m), LibraryManifest::Reading::read);
    for (auto& f : m.files)
        f.hash.reset(); // as the look at a library without a manifest writes it
    ASSERT_TRUE (m.write (manifestFile));
    const auto n = juce::String ((int)m.files.size());

    auto quick = update();
    EXPECT_EQ (quick->commentLabel.getText(), "solVarine already up to date.");
    EXPECT_EQ (quick->step3Label.getText(), "Checked " + n + " files of the library; " + n +
                                                " files cannot be verified yet (hold Option (Alt) while you click "
                                                "Update to read them once).");
    auto first = update (CheckDepth::full);
    EXPECT_EQ (first->commentLabel.getText(), "solVarine already up to date.");
    EXPECT_EQ (first->step3Label.getText(), "Read all " + n + " files of the library, " + n +
                                                " of them for the first time: their content is checked from now on.");
    EXPECT_TRUE (server->requestCounts().empty()) << "reading the library costs the server nothing";

    overwriteSameSize (file ("data/groups/brass/horns/horn in f/sounds/chunk_horn in f_0_48kHz"));
    auto full = update (CheckDepth::full);
    EXPECT_EQ (full->commentLabel.getText(), "solVarine successfully updated!");
    EXPECT_EQ (full->step2Label.getText(), "Repaired 1 sound file.");
    EXPECT_EQ (entriesRequested(), std::set<juce::String> ({ "horn_in_f_c0.dat" }));
    expectExactLibrary();
}

// The server stops listing a sound file whose copy in the library is damaged: nothing can bring
// it back. The update says so instead of plain success, leaves the file as it is (it may still
// be the user's), and the manifest does not vouch for it at its damaged size.
TEST_F (Repair, DamageToAFileTheCatalogueNoLongerListsIsToldAndNotVouchedFor)
{
    const auto lists = distribution.getChildFile ("files/software/Qw7pLm2X/lists");
    const auto names =
        juce::StringArray::fromLines (lists.getChildFile ("all_chunk_files.txt").loadFileAsString().trimEnd());
    const int dropped = names.indexOf ("chunk_horn in f_0_48kHz");
    ASSERT_GE (dropped, 0);
    for (auto* list : { "all_chunk_pathes.txt", "all_chunk_files.txt", "all_chunk_files_web.txt",
                        "all_chunk_files_exist.txt", "all_chunk_files_where.txt", "all_chunk_files_last_changed.txt" })
    {
        auto lines = juce::StringArray::fromLines (lists.getChildFile (list).loadFileAsString().trimEnd());
        lines.remove (dropped);
        lists.getChildFile (list).replaceWithText (lines.joinIntoString ("\n") + "\n", false, false, "\n");
    }
    const auto sound = file ("data/groups/brass/horns/horn in f/sounds/chunk_horn in f_0_48kHz");
    const auto cutTo = sound.getSize() / 2;
    ASSERT_EQ (::truncate (sound.getFullPathName().toRawUTF8(), cutTo), 0);

    auto c = update();
    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully updated!")
        << "everything the server lists is in place";
    EXPECT_EQ (c->step2Label.getText(),
               "Found missing or damaged, and no longer on the server, so not repaired: 1 sound file.");
    EXPECT_EQ (sound.getSize(), cutTo) << "left as it is";
    LibraryManifest m;
    ASSERT_EQ (LibraryManifest::read (manifestFile, m), LibraryManifest::Reading::read);
    for (const auto& f : m.files)
        EXPECT_FALSE (f.path.endsWith ("chunk_horn in f_0_48kHz")) << "vouched for at its damaged size";
}

// Files copied or restored with new times but the same bytes are read once, found intact, and
// known by their new times from then on: the next check reads nothing, and the server is asked
// nothing either time.
TEST_F (Repair, NewTimesAloneCostNothingAndAreReadOnce)
{
    const auto sound = file ("data/groups/brass/horns/horn in f/sounds/chunk_horn in f_0_48kHz");
    ASSERT_TRUE (sound.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (30)));
    const auto restamped = stampOf (sound).modifiedNs;

    auto first = update();
    EXPECT_EQ (first->commentLabel.getText(), "solVarine already up to date.");
    EXPECT_TRUE (server->requestCounts().empty());
    LibraryManifest m;
    ASSERT_EQ (LibraryManifest::read (manifestFile, m), LibraryManifest::Reading::read);
    for (const auto& f : m.files)
    {
        if (f.path.endsWith ("chunk_horn in f_0_48kHz"))
        {
            EXPECT_EQ (f.modifiedNs, restamped);
        }
    }
    expectExactLibrary();

    // New times beside a file to fetch (a restore that lost one): the files found intact keep
    // their hashes through the update that fetches the other.
    const auto other = file ("data/groups/strings/section 1/instrument 1 \xc3\xa9olien/sounds/"
                             "chunk_instrument 1 \xc3\xa9olien_0_48kHz");
    ASSERT_TRUE (sound.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (50)));
    ASSERT_TRUE (other.deleteFile());
    auto second = update();
    EXPECT_EQ (second->step2Label.getText(), "Repaired 1 sound file.");
    EXPECT_EQ (entriesRequested(), std::set<juce::String> ({ "instrument_1_c0.dat" }));
    expectExactLibrary();
}

// A file the user keeps in an instrument's folder (a preset of their own) is none of the
// library's: no run vouches for it, so changing it never makes the update fetch the instrument
// again (which would clear the folder, the user's file with it).
TEST_F (Repair, FilesTheUserKeepsInAnInstrumentsFolderAreLeftToThem)
{
    const auto preset =
        file ("data/groups/strings/section 2/instrument 2 \xc3\xa9olien/sampler/mon r\xc3\xa9glage.txt");
    ASSERT_TRUE (preset.replaceWithText ("attack 12", false, false, "\n"));
    ASSERT_TRUE (file ("data/groups/brass/horns/horn in f/sounds/chunk_horn in f_0_48kHz").deleteFile());
    auto repaired = update();
    EXPECT_EQ (repaired->step2Label.getText(), "Repaired 1 sound file.");
    LibraryManifest m;
    ASSERT_EQ (LibraryManifest::read (manifestFile, m), LibraryManifest::Reading::read);
    for (const auto& f : m.files)
        EXPECT_FALSE (f.path.endsWith ("glage.txt")) << "the manifest lists only what runs wrote";

    ASSERT_TRUE (preset.replaceWithText ("attack 12, release 300", false, false, "\n"));
    auto after = update();
    EXPECT_EQ (after->commentLabel.getText(), "solVarine already up to date.");
    EXPECT_TRUE (server->requestCounts().empty());
    EXPECT_EQ (preset.loadFileAsString(), "attack 12, release 300");
}

#if defined(__linux__)
// From the moment the run's record is gone nothing can continue the run: a crash from then on
// must not leave the manifest of the files before the update beside it, vouching for files the
// update changed (the next check would take them all for damage and fetch them again). The
// old manifest is gone before the record is, and the new one comes after.
TEST_F (Repair, NoManifestOfTheFilesBeforeOutlivesTheRecord)
{
    ASSERT_TRUE (file ("data/groups/brass/horns/horn in f/sounds/chunk_horn in f_0_48kHz").deleteFile());
    const int watch = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE (watch, 0);
    const auto events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    const int beside = ::inotify_add_watch (watch, target.getFullPathName().toRawUTF8(), events);
    const int inside = ::inotify_add_watch (watch, library.getFullPathName().toRawUTF8(), events); // follows renames
    ASSERT_TRUE (beside >= 0 && inside >= 0);

    auto c = update();
    EXPECT_EQ (c->step2Label.getText(), "Repaired 1 sound file.");
    bool manifestStands = true, recordRemoved = false, manifestAfter = false;
    alignas (struct inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read (watch, buffer, sizeof (buffer))) > 0;)
        for (char* at = buffer; at < buffer + n; at += sizeof (struct inotify_event) + ((struct inotify_event*)at)->len)
        {
            const auto* e = (const struct inotify_event*)at;
            const juce::String name (e->len > 0 ? e->name : "");
            if (e->wd == beside && name == manifestFile.getFileName())
            {
                manifestStands = (e->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
                manifestAfter = recordRemoved && manifestStands;
            }
            if (e->wd == inside && name == "InstallationRecord.txt" && (e->mask & IN_DELETE) != 0)
            {
                EXPECT_FALSE (manifestStands) << "the manifest of the files before still stood";
                recordRemoved = true;
            }
        }
    ::close (watch);
    EXPECT_TRUE (recordRemoved);
    EXPECT_TRUE (manifestAfter) << "the new manifest comes once the record is gone";
    expectExactLibrary();
}
#endif

// Without a manifest it can read (damaged, or a library from before manifests), the update
// checks that the catalogue's files are there, says so, fetches what is not, and leaves a
// manifest: the Update after it checks against that again, and asks the server nothing.
TEST_F (Repair, WithoutAReadableManifestTheUpdateChecksPresenceAndSaysSo)
{
    // Damaged: one byte of a line changed.
    auto text = manifestFile.loadFileAsString();
    const int at = text.indexOf ("sampler_file.bin");
    ASSERT_GT (at, 0);
    text = text.replaceSection (at, 1, "S");
    ASSERT_TRUE (manifestFile.replaceWithText (text, false, false, "\n"));
    ASSERT_TRUE (file ("data/groups/brass/horns/horn in f/sounds/chunk_horn in f_0_48kHz").deleteFile());

    auto damaged = update();
    EXPECT_EQ (damaged->commentLabel.getText(), "solVarine successfully updated!");
    EXPECT_EQ (damaged->step2Label.getText(),
               "Looked for every instrument and sound file (the library's list of its files was damaged). "
               "Repaired 1 sound file.");
    EXPECT_EQ (entriesRequested(), std::set<juce::String> ({ "horn_in_f_c0.dat" }));
    expectExactLibrary (false);
    // The damaged manifest's intact lines still gave the files the run left their hashes.
    LibraryManifest m;
    ASSERT_EQ (LibraryManifest::read (manifestFile, m), LibraryManifest::Reading::read);
    juce::StringArray withoutHash;
    for (const auto& f : m.files)
        if (! f.hash)
            withoutHash.add (f.path);
    EXPECT_EQ (withoutHash, juce::StringArray ("data/groups/brass/horns/horn in f/sampler/sampler_file.bin"));

    // None, as before manifests, and the library whole: it stays on the up-to-date path (the
    // lists looked at, nothing taken over), and gets a manifest of what it holds.
    ASSERT_TRUE (manifestFile.deleteFile());
    auto none = update();
    EXPECT_EQ (none->commentLabel.getText(), "solVarine already up to date.");
    EXPECT_EQ (entriesRequested(), std::set<juce::String>());
    EXPECT_EQ (server->requestCount (serverPath ("Qw7pLm2X/solVarine2Arm64.zip").toStdString()), 0);
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (library)), juce::StringArray());
    ASSERT_EQ (LibraryManifest::read (manifestFile, m), LibraryManifest::Reading::read);
    EXPECT_FALSE (m.files.empty());

    auto after = update();
    EXPECT_EQ (after->commentLabel.getText(), "solVarine already up to date.");
    EXPECT_TRUE (server->requestCounts().empty());
}

// A library as an earlier installer left it: no manifest, and a name of the user's own. Its
// first Update, at the server's version, keeps it as it is: "already up to date", the folder
// neither taken over nor renamed, its program items untouched, the main package not asked for.
// One that lacks a sound file gets its update run, which fetches that file only.
TEST_F (Repair, ALibraryFromAnEarlierInstallerStaysOnTheUpToDatePath)
{
    ASSERT_TRUE (manifestFile.deleteFile());
    const auto own = target.getChildFile (juce::String (juce::CharPointer_UTF8 ("Mon orchestre \xc3\xa0 moi")));
    ASSERT_TRUE (library.moveFileTo (own));
    library = own;
    manifestFile = LibraryManifest::fileFor (library.getFullPathName());
    const auto programItem = library.getChildFile ("solVarine learn.htm");
    const auto itsTime = programItem.getLastModificationTime();

    auto whole = update();
    EXPECT_EQ (whole->commentLabel.getText(), "solVarine already up to date.");
    EXPECT_TRUE (library.isDirectory()) << "never taken over, never renamed";
    EXPECT_FALSE (target.getChildFile (own.getFileName() + " Premium").exists());
    EXPECT_FALSE (target.getChildFile ("incomplete solVarine do not use").exists());
    EXPECT_EQ (programItem.getLastModificationTime(), itsTime) << "its program items untouched";
    EXPECT_EQ (server->requestCount (serverPath ("Qw7pLm2X/solVarine2Arm64.zip").toStdString()), 0);
    EXPECT_EQ (entriesRequested(), std::set<juce::String>());
    EXPECT_TRUE (manifestFile.existsAsFile()) << "it has a manifest now";

    // A list the server refuses for good: nothing is taken over, and the comment says why.
    ASSERT_TRUE (manifestFile.deleteFile());
    settings().giveUpSeconds = 2.0;
    server->addFault (serverPath ("Qw7pLm2X/lists/all_chunk_files.txt").toStdString(),
                      { Fault::Kind::errorStatus, 404, 0, 0, -1 });
    auto refused = update();
    server->clearFaults();
    EXPECT_TRUE (refused->commentLabel.getText().startsWith ("The server lacks one of the lists"))
        << refused->commentLabel.getText();
    EXPECT_TRUE (library.isDirectory()) << "never taken over";
    EXPECT_FALSE (target.getChildFile ("incomplete solVarine do not use").exists());
    EXPECT_EQ (programItem.getLastModificationTime(), itsTime);

    // Lacking a sound file (and no manifest): the update fetches just that.
    ASSERT_TRUE (file ("data/groups/brass/horns/horn in f/sounds/chunk_horn in f_0_48kHz").deleteFile());
    auto lacking = update();
    EXPECT_EQ (lacking->commentLabel.getText(), "solVarine successfully updated!");
    EXPECT_EQ (entriesRequested(), std::set<juce::String> ({ "horn_in_f_c0.dat" }));
    library = target.getChildFile (own.getFileName() + " Premium"); // the update run's final name
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (library)), juce::StringArray());
}

// The disk may spell a folder as an older catalogue did (another letter case) or in another
// Unicode form (copied from another volume): the target's file system takes both as the
// catalogue's, and so does the manifest, which knows each file by the entry that brings it.
// What the look at a library without a manifest finds owed, the walk must fetch: an entry put on
// the list to fetch again that the walk then passes over would be told as repaired with nothing
// fetched. The two rules are asked for every kind of entry, version and edition.
TEST (RepairAndWalk, TheRepairNeverOwesAnEntryTheWalkWouldPassOver)
{
    TempFolder temp; // an empty library: whatever is owed is missing
    struct Row
    {
        const char* name;
        double lastChanged;
        const char* exists;
    };
    const Row rows[] = {
        { "horn in f", 1.0, "true" },   { "drum 0", 1.5, "true" },      { "violins", 2.03, "true" },
        { "flutes", 2.04, "true" },     { "chunk_48kHz", 1.5, "true" }, { "chunk_96kHz", 1.5, "true" },
        { "chunk_gone", 1.5, "false" }, { "chunk_new", 2.04, "true" },  { "chunk_old", 1.0, "true" },
    };
    int owedSeen = 0;
    for (const bool premium : { true, false })
    {
        SCOPED_TRACE (premium ? "premium" : "standard");
        auto c = std::make_unique<MainComponent>();
        c->versionOnDisk = 2.03;
        c->premiumInstallation = premium;
        c->preliminaryFolderPath = temp.path();
        c->productFolderPath = temp.file ("solVarine2").getFullPathName();
        c->repair.reset (LibraryRepair::Basis::presenceNoManifest);
        for (auto& row : rows)
        {
            file5formats e;
            e.name = row.name;
            e.path = juce::String ("strings/") + row.name;
            e.lastChanged = row.lastChanged;
            e.partType = row.exists;
            e.partIndex = "0";
            if (e.name.startsWith ("chunk"))
                c->chunkEntries.push_back (e);
            else
            {
                c->instrumentEntries.push_back (e);
                e.partType = "sampler";
                c->bigInstrumentEntries.push_back (e);
            }
        }
        findEntriesMissingFromLibrary (c.get(), temp.folder);
        for (auto& e : c->chunkEntries)
            if (c->entriesToFetchAgain.contains (e.name))
            {
                ++owedSeen;
                EXPECT_TRUE (soundFileIsFetched (c.get(), e)) << e.name;
            }
        for (auto& e : c->instrumentEntries)
            if (c->entriesToFetchAgain.contains (e.name))
            {
                ++owedSeen;
                EXPECT_FALSE (instrumentEntryIsSkipped (c.get(), e, false)) << e.name;
            }
        for (auto& e : c->bigInstrumentEntries)
        {
            if (c->entriesToFetchAgain.contains (e.name))
            {
                EXPECT_FALSE (instrumentEntryIsSkipped (c.get(), e, true)) << e.name;
            }
        }
    }
    EXPECT_GE (owedSeen, 6) << "the table owes something in each edition";
}

TEST (ManifestOfARun, FilesAreTheCataloguesWhateverTheirSpellingOnDisk)
{
    TempFolder temp;
    const auto utf8 = [] (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); };
    const auto library = juce::File (temp.path()).getChildFile ("solVarine2 Premium");
    const auto onDisk = library.getChildFile (utf8 ("data/groups/brass/horns/cor e\xcc\x81olien")); // NFD
    ASSERT_TRUE (onDisk.getChildFile ("sounds").createDirectory() && onDisk.getChildFile ("sampler").createDirectory());
    ASSERT_TRUE (onDisk.getChildFile ("sounds/chunk_cor_0_48kHz").replaceWithText ("sound"));
    ASSERT_TRUE (onDisk.getChildFile ("sampler/sampler_file.bin").replaceWithText ("sampler"));

    auto owner = std::make_unique<MainComponent>();
    owner->productFolderPath = library.getFullPathName(); // no manifest yet: its first
    file5formats instrument, sound;
    instrument.path = sound.path = utf8 ("brass/Horns/cor \xc3\xa9olien"); // NFC, another case
    instrument.name = utf8 ("cor \xc3\xa9olien");
    sound.name = "chunk_cor_0_48kHz";
    owner->instrumentEntries = { instrument };
    owner->chunkEntries = { sound };

    const auto manifest = manifestOfCompletedRun (owner.get(), library);
    std::map<juce::String, std::pair<LibraryManifest::Kind, juce::String>> found;
    for (const auto& f : manifest.files)
        found[f.path.fromLastOccurrenceOf ("/", false, false)] = { f.kind, f.entry };
    using Kind = LibraryManifest::Kind;
    EXPECT_EQ (found, (std::map<juce::String, std::pair<Kind, juce::String>>{
                          { "chunk_cor_0_48kHz", { Kind::soundFile, "chunk_cor_0_48kHz" } },
                          { "sampler_file.bin", { Kind::instrument, utf8 ("cor \xc3\xa9olien") } } }));
}

// The manifest reads back byte for byte whatever the names hold, and any change to it (a line
// altered, cut or gone, a path that leaves the library) makes it damaged as a whole.
TEST (LibraryManifestFile, ReadsBackExactlyAndAnyChangeIsDamage)
{
    TempFolder temp;
    const auto file = temp.file ("solVarine2 Premium manifest.txt");
    LibraryManifest written;
    written.files = {
        { juce::String (juce::CharPointer_UTF8 ("data/groups/strings/Gr\xc3\xb6\xc3\x9f"
                                                "e/sampler/L\xc3\xa9gato 1.bin")),
          600, 1797498398908158772, 0x0123456789abcdefULL, LibraryManifest::Kind::instrument,
          juce::String (juce::CharPointer_UTF8 ("instrument 1 \xc3\xa9olien")) },
        { "data/groups/a/sounds/tab\there, new\nline, 100%", 1500, -5, std::nullopt, LibraryManifest::Kind::soundFile,
          "chunk 100%" },
        { "#read me.pdf", 0, 0, 0xffffffffffffffffULL, LibraryManifest::Kind::program, "solVarine2Arm64.zip" },
    };
    ASSERT_TRUE (written.write (file));
    EXPECT_FALSE (file.getSiblingFile (file.getFileName() + ".new").exists());

    LibraryManifest read;
    ASSERT_EQ (LibraryManifest::read (file, read), LibraryManifest::Reading::read);
    ASSERT_EQ (read.files.size(), written.files.size());
    for (size_t i = 0; i < read.files.size(); ++i)
    {
        EXPECT_EQ (read.files[i].path, written.files[i].path);
        EXPECT_EQ (read.files[i].size, written.files[i].size);
        EXPECT_EQ (read.files[i].modifiedNs, written.files[i].modifiedNs);
        EXPECT_EQ (read.files[i].hash, written.files[i].hash);
        EXPECT_EQ (read.files[i].kind, written.files[i].kind);
        EXPECT_EQ (read.files[i].entry, written.files[i].entry);
    }

    const auto text = file.loadFileAsString();
    const auto lines = juce::StringArray::fromLines (text.trimEnd());
    const struct
    {
        const char* what;
        juce::String text;
    } damaged[] = {
        { "a byte changed", text.replace ("1500", "1501") },
        { "cut inside its last line", text.substring (0, text.length() - 7) },
        { "a line gone", lines.joinIntoString ("\n", 0, 2) + "\n" + lines[3] + "\n" },
        { "empty", "" },
    };
    for (const auto& d : damaged)
    {
        ASSERT_TRUE (file.replaceWithText (d.text, false, false, "\n"));
        EXPECT_EQ (LibraryManifest::read (file, read), LibraryManifest::Reading::damaged) << d.what;
        EXPECT_TRUE (read.files.empty()) << d.what;
    }

    LibraryManifest outside;
    outside.files = { { "data/../../elsewhere/file", 1, 1, std::nullopt, LibraryManifest::Kind::soundFile, "x" } };
    ASSERT_TRUE (outside.write (file));
    EXPECT_EQ (LibraryManifest::read (file, read), LibraryManifest::Reading::damaged) << "a path out of the library";

    ASSERT_TRUE (file.deleteFile());
    EXPECT_EQ (LibraryManifest::read (file, read), LibraryManifest::Reading::missing);
}
