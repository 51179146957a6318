/*
 * Drives the installer's main component through whole update runs and checks the library folder,
 * the requests the server counted, the labels and the message boxes it leaves. Tests on a complete
 * library first install 2.0, then change what is served, then start an update, so that the
 * difference between the two states is known. Tests on a hand-made folder stop earlier, at the
 * decision whether an update starts at all. The last group covers the fetch of a newer installer,
 * which begins when the component is made. Runs advance on the message loop, so the tests pump it
 * until a condition holds and read the results afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <cerrno>

#include <sys/xattr.h>

#include "Fixtures.h"
#include "KillableRun.h"
#include "startup/BackgroundFetch.h"
#include "engine/Completion.h"
#include "record/LibraryManifest.h"
#include "startup/Startup.h"
#include "target/TargetSelection.h"
#include "ui/Commands.h"
#include "ui/MessageBoxes.h"

//==============================================================================
// Update runs

class UpdateRun : public DistributionFixture
{
protected:
    /** Installs the library at 2.0 and returns its folder. */
    juce::File installVersion2()
    {
        // The default distribution is served before the component exists, since the run fetches
        // from it. A value-returning function cannot use ASSERT, so a failed installation is
        // recorded here and the caller goes on.
        serve ({});
        auto c = startInstall();
        EXPECT_TRUE (waitForRunToEnd (*c, 120000));
        EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
        return target.getChildFile ("solVarine2 Premium");
    }

    // Keys are paths relative to the library, so a map taken before an update can be compared with
    // one taken after it, although the folder was renamed in between.
    std::map<juce::String, juce::Time> modificationTimes (const juce::File& library)
    {
        std::map<juce::String, juce::Time> times;
        for (auto& f : library.findChildFiles (juce::File::findFiles, true, "*"))
            times[f.getRelativePathFrom (library)] = f.getLastModificationTime();
        return times;
    }

    // Holds when the server's counts cover the update alone. A fetch still counted from the first
    // installation would make an unchanged entry 1 where 0 is expected. A changed entry must be at
    // exactly 1, so a needless second fetch fails too.
    void expectOnlyChangedEntriesFetched()
    {
        for (auto& path : generated.entryPaths)
        {
            const int expected = generated.changedEntryPaths.count (path) > 0 ? 1 : 0;
            EXPECT_EQ (server->requestCount (path.toStdString()), expected) << path;
        }
    }

    /** Install into the folder that holds the library, answering its question "Update?" with
        OK; nothing when the question did not come. */
    std::unique_ptr<MainComponent> installAndAnswerUpdate()
    {
        auto c = makeComponent();
        c->adminPassword = "known";
        assignServerFolders (c.get());
        installTargetChosen (c.get(), { target });
        auto* question = waitForAlertWindow ("Directory solVarine2 already exists");
        if (question == nullptr)
        {
            // ASSERT macros return void and do not compile in a function with a result. The
            // failure is therefore recorded by hand, and callers must test for nullptr before they
            // use the component.
            ADD_FAILURE() << "no question \"Update?\"";
            return nullptr;
        }
        question->triggerButtonClick ("OK");
        return c;
    }

    // Just a path: it does not follow the folder when that is moved, so tests that rename the
    // library assign it anew.
    juce::File library;
};

TEST_F (UpdateRun, ListsThatFailNeverStrandTheLibrary)
{
    // Once the library has been taken over, the run gets the whole catalogue before it goes on.
    library = installVersion2();
    publishVersion205();
    const auto list = serverPath ("Qw7pLm2X/lists/all_chunk_files.txt").toStdString();
    // The last number is how many requests the fault hits. Three answers of 503 mean that the
    // fourth request is the first that can succeed, hence the count of at least 4 at the end. The
    // other list breaks off after 20 bytes, once.
    server->addFault (list, { Fault::Kind::errorStatus, 503, 0, 0, 3 });
    server->addFault (serverPath ("Qw7pLm2X/lists/all_instruments.txt").toStdString(),
                      { Fault::Kind::dropAfter, 0, 20, 0, 1 });

    // A list that cannot even be written (a folder stands in its way) makes an attempt incomplete.
    // It moves with the library when the run takes the folder over.
    library.getChildFile ("all_instruments_web.txt/in the way").create();
    const auto blocker = target.getChildFile ("incomplete solVarine do not use/all_instruments_web.txt");
    auto c = makeComponent();
    assignServerFolders (c.get());
    c->updateMode = true;
    updateTargetChosen (c.get(), { library });
    // A folder that cannot be written is told as such, with the system's reason: no missing
    // connection is claimed for it.
    const auto folderBoxShown = [&]
    {
        for (auto& box : shownMessageBoxes())
            if (box.title == "The folder cannot be written" && box.text.contains ("directory"))
                return true;
        return false;
    };
    ASSERT_TRUE (pumpUntil (folderBoxShown, 30000)) << "an incomplete catalogue";
    EXPECT_FALSE (c->noInternetPanel.isVisible());
    // The run is still at the catalogue step, waiting to try again, and has not moved on with a
    // list missing.
    EXPECT_EQ (c->installStep, 0);
    EXPECT_TRUE (target.getChildFile ("incomplete solVarine do not use/data/groups").isDirectory())
        << "the library's sound files stay";
    // Clears the way while the run is still trying, so a later attempt can write the list. It has
    // to come after the checks above, which need the attempt to fail.
    blocker.deleteRecursively();

    ASSERT_TRUE (waitForRunToEnd (*c, 120000)) << c->commentLabel.getText();
    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully updated!");
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (library)), juce::StringArray());
    EXPECT_GE (server->requestCount (list), 4);
}

TEST_F (UpdateRun, AFileTheServerLacksForGoodLeavesAWorkingLibraryAndIsFetchedByTheNextUpdate)
{
    library = installVersion2();
    publishVersion205();
    // A changed sound file and a changed instrument the server lacks for good.
    const auto chunk = distribution.getChildFile ("files/software/Qw7pLm2X/sounds/horn_in_f_c0.dat");
    ASSERT_TRUE (chunk.deleteFile());
    ASSERT_TRUE (distribution.getChildFile ("files/software/Zr4hNv9K/instruments/instrument_1.zip").deleteFile());
    // The server already has 2.05 but the library is still 2.0, so these sums describe the earlier
    // version that must survive where a package is lacking.
    const auto before = manifestOf (library);
    // Makes a new component for each update, as a fresh start of the program would, and hands it
    // back so that its labels can be read after the run.
    const auto update = [&]
    {
        auto c = makeComponent();
        assignServerFolders (c.get());
        c->updateMode = true;
        updateTargetChosen (c.get(), { library });
        EXPECT_TRUE (waitForRunToEnd (*c, 120000)) << c->commentLabel.getText();
        return c;
    };

    auto c = update();
    EXPECT_EQ (c->commentLabel.getText(), "solVarine updated, but not complete") << "no plain success";
    EXPECT_EQ (c->step2Label.getText(),
               "It lacks 1 instrument and 1 sound file the server could not supply (the next Update fetches them).");
    snapshotIfAsked (*c, "update-end-lacking");
    EXPECT_EQ (whyNotShownWhole (c->step2Label), "") << "the report is cut off";
    EXPECT_GE (c->step3Label.getY(), c->step2Label.getBottom()) << "the lines below are drawn over it";
    EXPECT_TRUE (library.isDirectory()) << "the library is back under its own name";
    const auto list = target.getChildFile ("solVarine2 Premium missing files.txt");
    // Without the trim, the line break at the end of the file would count as one more, empty line
    // and the size would be 3 instead of 2.
    const auto listed = juce::StringArray::fromLines (list.loadFileAsString().trim());
    EXPECT_EQ (listed.size(), 2) << list.loadFileAsString();
    EXPECT_TRUE (listed.contains ("chunk_horn in f_0_48kHz"));
    // What the server lacks, the library keeps in its earlier version.
    const auto after = manifestOf (library);
    for (auto& [path, md5] : before)
    {
        // Picks the files that belong to the two lacking downloads: the instrument's own files,
        // without its sounds folder, and the one sound file. Other files may rightly differ after
        // the update and are not compared.
        if ((path.contains ("/instrument 1") && ! path.contains ("/sounds/")) ||
            path.endsWith ("/chunk_horn in f_0_48kHz"))
        {
            // A file that vanished is compared as an empty string, so it fails with its path in
            // the message, where a bare at() would throw.
            EXPECT_EQ (after.count (path) > 0 ? after.at (path) : juce::String(), md5) << path;
        }
    }
    const auto boxes = shownMessageBoxes();
    ASSERT_FALSE (boxes.empty());
    EXPECT_EQ (boxes.back().title, "solVarine is not complete");
    EXPECT_TRUE (boxes.back().text.contains ("The next Update fetches them.")) << boxes.back().text;
    // Otherwise the first component would live on beside the second until the assignment further
    // down replaces it.
    c.reset();

    // The server is put right. The library is at the server's version, yet the next Update
    // fetches what it lacks, and nothing else.
    generated = generateDistribution (distribution, spec);
    // Starts the counts afresh, so the two owed files must show 1 and the files the first update
    // already fetched must show 0.
    server->resetCounts();
    c = update();
    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully updated!");
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (library)), juce::StringArray());
    EXPECT_FALSE (list.exists());
    for (auto& path : generated.entryPaths)
    {
        const bool owed = path.endsWith ("/horn_in_f_c0.dat") || path.endsWith ("/instrument_1.zip");
        EXPECT_EQ (server->requestCount (path.toStdString()), owed ? 1 : 0) << path;
    }
}

// The check before an update shows its comment in the big font; from then on every step shows
// the four status lines at their own bounds, each in a font its line can hold: none drawn
// over another, none cut.
TEST_F (UpdateRun, AfterTheChecksCommentEveryStepDrawsItsStatusLinesApart)
{
    library = installVersion2();
    publishVersion205();
    auto c = makeComponent();
    assignServerFolders (c.get());
    c->updateMode = true;
    c->installButton.setVisible (false); // as the command does
    c->updateButton.setVisible (false);
    updateTargetChosen (c.get(), { library });

    std::map<int, juce::String> faults; // a step seen, and what was wrong in it ("" when nothing)
    std::set<int> snapped;
    // Called at every poll of the message loop. It takes a snapshot the first time a step is seen,
    // and measures the lines in steps 8, 9 and 0 while the timer runs.
    const auto look = [&]
    {
        const int step = c->installStep;
        if (c->isTimerRunning() && snapped.insert (step).second)
            snapshotIfAsked (*c, "update-step-" + juce::String (step));
        if (! c->isTimerRunning() || (step != 8 && step != 9 && step != 0))
            return;
        juce::Label* lines[] = { &c->commentLabel, &c->step2Label, &c->step3Label, &c->step4Label };
        juce::String wrong;
        for (size_t i = 0; i < 4; ++i)
        {
            // Text taller than its label would be cut at the top or bottom. The inner loop starts
            // at i + 1, so the four lines give six pairs, each compared once.
            if (lines[i]->getFont().getHeight() > (float)lines[i]->getHeight())
                wrong << lines[i]->getName() << "'s font is higher than its line; ";
            for (size_t j = i + 1; j < 4; ++j)
                if (lines[i]->getBounds().intersects (lines[j]->getBounds()))
                    wrong << "line " << (int)i + 1 << " overlaps line " << (int)j + 1 << "; ";
        }
        // A clean look may be replaced by a later one, but the first fault found in a step stays.
        // A line that overlaps for a moment is still reported after the layout has settled.
        if (faults.count (step) == 0 || faults[step].isEmpty())
            faults[step] = wrong;
    };
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            // Looks before asking whether the run has ended, so the state at the last poll is
            // examined as well.
            look();
            return runHasEnded (*c);
        },
        120000));
    snapshotIfAsked (*c, "update-end");
    for (int step : { 8, 9, 0 })
    {
        // Needed before the lookup: operator[] would add an empty string for a step that never
        // came, and that would pass as a step without faults.
        ASSERT_EQ (faults.count (step), 1u) << "step " << step << " never seen";
        EXPECT_EQ (faults[step], "") << "step " << step;
    }
}

TEST_F (UpdateRun, FetchesOnlyWhatChangedAndReturnsTheFolderToItsName)
{
    library = installVersion2();
    const auto before = modificationTimes (library);
    const auto manifestBefore = manifestOf (library);
    juce::Thread::sleep (1100); // modification times have a resolution of a second on some file systems
    publishVersion205();

    auto c = makeComponent();
    // The version the server offers is already known when makeComponent returns. The update is
    // started by comparing the library with it.
    EXPECT_DOUBLE_EQ (c->newestLibraryVersion, 2.05);
    assignServerFolders (c.get());
    c->updateMode = true;
    updateTargetChosen (c.get(), { library });
    // Step 8 is reached through the message loop, not within the call above, because the library
    // is checked first.
    ASSERT_TRUE (pumpUntil ([&] { return c->installStep == 8; }, 10000)) << "after the check of the library";
    EXPECT_EQ (c->commentLabel.getText(), "1. update old solVarine folder");
    ASSERT_TRUE (waitForRunToEnd (*c, 120000)) << c->commentLabel.getText();

    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully updated!");
    ASSERT_TRUE (library.isDirectory()) << "the folder has exactly its old name again";
    EXPECT_FALSE (target.getChildFile ("incomplete solVarine do not use").exists());
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (library)), juce::StringArray());
    expectOnlyChangedEntriesFetched();

    const auto after = modificationTimes (library);
    const auto manifestAfter = manifestOf (library);
    int unchangedSounds = 0, changedSounds = 0;
    for (auto& [path, time] : before)
    {
        if (! path.contains ("/sounds/"))
            continue;
        // Equal sums before and after mean the update had no reason to write the file, so its time
        // must be the old one too. A file rewritten with the same bytes would pass the manifest
        // comparison and fail here.
        if (manifestAfter.at (path) == manifestBefore.at (path))
        {
            EXPECT_EQ (after.at (path), time) << path << " was not touched";
            ++unchangedSounds;
        }
        else
            ++changedSounds;
    }
    EXPECT_GT (unchangedSounds, 0);
    // Guards the loop above together with the count of unchanged sounds: if no path matched, it
    // would check nothing and still pass.
    EXPECT_EQ (changedSounds, 3);
    EXPECT_NE (manifestAfter.at ("solVarine Version.rtf"), manifestBefore.at ("solVarine Version.rtf"));
}

TEST_F (UpdateRun, TheInstallPathOffersAndRunsTheUpdate)
{
    library = installVersion2();
    library.moveFileTo (target.getChildFile ("solVarine2"));
    // Moving the folder leaves the File object at the old path. The plain name is the one the
    // Install path asks about; the update then ends under the edition's name, "solVarine2
    // Premium".
    library = target.getChildFile ("solVarine2");
    publishVersion205();

    auto c = installAndAnswerUpdate();
    ASSERT_NE (c, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return c->isTimerRunning(); }, 3000));
    EXPECT_TRUE (c->updateMode);
    ASSERT_TRUE (waitForRunToEnd (*c, 120000)) << c->commentLabel.getText();

    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully updated!");
    const auto renamed = target.getChildFile ("solVarine2 Premium");
    ASSERT_TRUE (renamed.isDirectory());
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (renamed)), juce::StringArray());
    expectOnlyChangedEntriesFetched();
}

// What the last update could not fetch is owed by the library, whichever way the update starts:
// the Install path's question runs it at the server's own version too, and fetches only that.
TEST_F (UpdateRun, TheInstallPathFetchesWhatTheLastUpdateCouldNot)
{
    library = installVersion2();
    library.moveFileTo (target.getChildFile ("solVarine2"));
    library = target.getChildFile ("solVarine2");
    ASSERT_TRUE (
        library.getChildFile ("data/groups/brass/horns/horn in f/sounds/chunk_horn in f_0_48kHz").deleteFile());
    // The list stands beside the library and carries the folder's name at the time, here
    // "solVarine2". As the update renames the folder, both possible names are checked for a
    // leftover list at the end.
    const auto list = target.getChildFile ("solVarine2 missing files.txt");
    ASSERT_TRUE (list.replaceWithText ("chunk_horn in f_0_48kHz\n"));
    // The installation fetched this sound file once already. Without the reset its count would end
    // at 2, and the other entries would not be at 0.
    server->resetCounts();

    auto c = installAndAnswerUpdate();
    ASSERT_NE (c, nullptr);
    ASSERT_TRUE (waitForRunToEnd (*c, 120000)) << c->commentLabel.getText();

    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully updated!");
    const auto renamed = target.getChildFile ("solVarine2 Premium");
    ASSERT_TRUE (renamed.isDirectory());
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (renamed)), juce::StringArray());
    EXPECT_FALSE (list.exists());
    EXPECT_FALSE (target.getChildFile ("solVarine2 Premium missing files.txt").exists());
    for (auto& path : generated.entryPaths)
        EXPECT_EQ (server->requestCount (path.toStdString()), path.endsWith ("/horn_in_f_c0.dat") ? 1 : 0) << path;
}

// Supplies a folder that has just enough in it to be taken for a library, with a server at 2.05.
// It suits tests of what happens when a folder is chosen, since no installation has to run first.
class UpdateTarget : public DistributionFixture
{
protected:
    void SetUp() override
    {
        DistributionFixture::SetUp();
        DistributionSpec s;
        s.libraryVersion = "2.05";
        serve (s);
        c = makeComponent();
        library = target.getChildFile ("my solVarine");
        // These folders and the page below are what make the choice pass as a library. An empty
        // folder is turned away, as the test with "something else" shows.
        for (auto* item :
             { "Klangor_maxmsp", "Scorewright_maxmsp", "Scorewright_standalone", "Klangor_standalone", "data" })
            library.getChildFile (item).createDirectory();
        library.getChildFile ("solVarine learn.htm").create();
        // A library installed with its manifest (an empty one: nothing to check).
        LibraryManifest().write (LibraryManifest::fileFor (library.getFullPathName()));
    }

    // Writes the text exactly as given, with no byte order mark and no change of line ends. The
    // TAB that ends the version has to be part of the text.
    void setVersion (const char* text)
    {
        library.getChildFile ("solVarine Version.txt").replaceWithText (text, false, false, nullptr);
    }

    std::unique_ptr<MainComponent> c;
    juce::File library;
};

TEST_F (UpdateTarget, RefusesVersion1EvenWhenTheNewestIsLower)
{
    setVersion ("V1.9\t");
    // With 1.9 on disk and 1.5 as the newest, a comparison of versions alone would find nothing to
    // update. The refusal of version 1 must come before that comparison.
    c->newestLibraryVersion = 1.5;
    updateTargetChosen (c.get(), { library });
    EXPECT_EQ (c->commentLabel.getText(), "You cannot update solVarine V1.x to V2 using this installer");
    EXPECT_FALSE (c->isTimerRunning());

    // Nothing between V and TAB reads as version 0, which is refused like a 1.x library.
    setVersion ("V\t");
    updateTargetChosen (c.get(), { library });
    EXPECT_EQ (c->commentLabel.getText(), "You cannot update solVarine V1.x to V2 using this installer");
}

// The plug-in installer is started, not waited for: the window never hangs while it runs.
TEST_F (UpdateTarget, UpToDateStartsThePluginInstallerWithoutWaitingForIt)
{
    setVersion ("V2.0\t");
    c->newestLibraryVersion = 2.0;
    const auto marker = temp.file ("plugin installer ran");
    writePluginInstallerStandIn (library, marker);
    const auto applet =
        library.getChildFile ("install Klangor plugins/#install Klangor plugins.app/Contents/MacOS/applet");
    // The script leaves its mark after three seconds. A call that waited for it would return with
    // the marker present, so its absence right after the call shows that the installer runs on its
    // own.
    applet.replaceWithText ("#!/bin/sh\nsleep 3\necho ran > '" + marker.getFullPathName() + "'\n", false, false, "\n");
    applet.setExecutePermission (true);
    updateTargetChosen (c.get(), { library });

    EXPECT_FALSE (marker.existsAsFile()) << "the window waited for the plug-in installer";
    EXPECT_TRUE (pumpUntil ([&] { return marker.existsAsFile(); }, 10000)) << "it was started";
    EXPECT_EQ (c->commentLabel.getText(), "solVarine already up to date.");
    EXPECT_EQ (c->step2Label.getText(), "Eventually run the Plugin Installer to update the VST plugins.");
    EXPECT_EQ (c->step3Label.getText(), "Checked 0 files of the library.")
        << "the check's words (its manifest is empty)";
    EXPECT_EQ (c->step4Label.getText(), "");
    EXPECT_FALSE (c->isTimerRunning());
    EXPECT_TRUE (library.isDirectory());
}

TEST_F (UpdateTarget, NewerServerVersionStartsTheUpdateWithTheEditionOnDisk)
{
    setVersion ("V2.0\t");
    // Set against what the disk says: the edition must come from the probe file in the library,
    // not from this flag. The second half turns both round.
    c->premiumEdition = true;
    updateTargetChosen (c.get(), { library });
    ASSERT_TRUE (pumpUntil ([&] { return c->installStep == 8; }, 10000)) << "after the check of the library";
    EXPECT_FALSE (c->premiumInstallation) << "no probe file: a standard library";
    EXPECT_EQ (c->editionLabel.getText(), "Standard");
    EXPECT_EQ (c->preliminaryFolderPath, target.getFullPathName() + "/incomplete solVarine do not use");
    // Stops the run before it goes further, because the second half needs the library under its
    // own name.
    c->stopTimer();

    // The constant's first character is dropped to make the path relative: getChildFile takes a
    // path with a leading slash as absolute and would leave the library.
    library.getChildFile (premiumProbeFile.substring (1)).create();
    auto premium = makeComponent();
    premium->premiumEdition = false;
    updateTargetChosen (premium.get(), { library });
    ASSERT_TRUE (pumpUntil ([&] { return premium->installStep == 8; }, 10000));
    EXPECT_TRUE (premium->premiumInstallation);
    EXPECT_EQ (premium->editionLabel.getText(), "Premium");
    premium->stopTimer();
}

TEST_F (UpdateTarget, NotALibraryWinsOverTheDuplicateFolder)
{
    target.getChildFile ("incomplete solVarine do not use").createDirectory();
    const auto notALibrary = target.getChildFile ("something else");
    notALibrary.createDirectory();
    updateTargetChosen (c.get(), { notALibrary });
    // Both objections apply to this choice, the wrong folder and the leftover one, yet a single
    // box may come. The real library chosen next meets the second objection alone.
    ASSERT_EQ (shownMessageBoxes().size(), 1u);
    EXPECT_TRUE (shownMessageBoxes().back().title.startsWith ("This seems not to be a solVarine folder."));
    EXPECT_EQ (shownMessageBoxes().back().text, notALibrary.getFullPathName());

    forgetShownMessageBoxes();
    updateTargetChosen (c.get(), { library });
    ASSERT_EQ (shownMessageBoxes().size(), 1u);
    EXPECT_EQ (shownMessageBoxes().back().title, "Duplicate folder name 'incomplete solVarine do not use'");
    EXPECT_EQ (shownMessageBoxes().back().text,
               "Please delete or rename 'incomplete solVarine do not use', then restart InstallerUpdater");
    EXPECT_EQ (c->commentLabel.getText(), "Installation cancelled");
}

//==============================================================================
// The installed version

TEST_F (UpdateTarget, VersionOnDiskPrefersTheTextFileToTheRichText)
{
    struct Case
    {
        const char* txt; // nullptr: no .txt file
        const char* rtf; // nullptr: no .rtf file
        double expected;
    };
    // The first row gives 2.05: the text file wins over the 3.0 in the rich text, and reading ends
    // at the first TAB, so the 9.0 on the next line does not count.
    const Case cases[] = {
        { "V2.05\tbuild 7\nV9.0\n", "{\\rtf1 V3.0\t}", 2.05 },
        { nullptr, "{\\rtf1\\ansi V2.1\tnotes}", 2.1 },
        { nullptr, "{\\rtf1 V\t2.5}", 0.0 }, // TAB right after the V
        { "V\tempty", nullptr, 0.0 },        // empty version text
        { "X2.3 and no tab", nullptr, 2.3 }, // no TAB: the rest of the line
        { nullptr, nullptr, 1.0 },           // no version file: unchanged
    };
    for (auto& vc : cases)
    {
        // The row's index names the folder, so no version file of an earlier row is found by a
        // later one.
        const auto folder = temp.file ("lib " + juce::String (&vc - cases));
        folder.createDirectory();
        if (vc.txt != nullptr)
            folder.getChildFile ("solVarine Version.txt").replaceWithText (vc.txt, false, false, nullptr);
        if (vc.rtf != nullptr)
            folder.getChildFile ("solVarine Version.rtf").replaceWithText (vc.rtf, false, false, nullptr);

        // Set again for each row because the component is shared. In the row without any version
        // file, 1.0 can then only be the value put here, which shows it was left alone.
        c->versionOnDisk = 1.0;
        c->productFolderPath = folder.getFullPathName();
        determineSolVarineVersionOnDisk (c.get());
        EXPECT_DOUBLE_EQ (c->versionOnDisk, vc.expected) << (vc.txt ? vc.txt : vc.rtf ? vc.rtf : "none");
    }

    // 100 bytes without a TAB are all collected.
    const auto folder = temp.file ("long");
    folder.createDirectory();
    // After the V come "2.5" and 97 zeros, 100 characters in all, before the 7 and the TAB. The
    // zeros leave the value at 2.5.
    folder.getChildFile ("solVarine Version.rtf")
        .replaceWithText ("xxV2.5" + juce::String::repeatedString ("0", 97) + "7\t", false, false, nullptr);
    c->productFolderPath = folder.getFullPathName();
    determineSolVarineVersionOnDisk (c.get());
    EXPECT_DOUBLE_EQ (c->versionOnDisk, 2.5);
}

//==============================================================================
// The installer's self-update

class SelfUpdate : public DistributionFixture
{
protected:
    void SetUp() override
    {
        DistributionFixture::SetUp();
        DistributionSpec s;
        s.installerTag = "V1.20";
        serve (s);
        // The archive has to be in place before a test makes the component, since that starts the
        // download.
        archivePath = writeInstallerArchive (distribution, "V1.20", 300000);
    }
    // The saved name has a space after the first "solVarine", while the name on the server has
    // none, so the two must not be derived from each other by copying.
    juce::File saved() const
    {
        return home.getChildFile ("Downloads/solVarine solVarineInstallerUpdaterSiliconMacV1.20.zip");
    }
    /** The newer installer's download runs in the background: waits until it has ended. */
    static bool downloadEnded (MainComponent& c)
    {
        return pumpUntil ([&] { return c.startupFetch != nullptr && c.startupFetch->hasArrived(); }, 30000);
    }
    juce::String archivePath;
};

TEST_F (SelfUpdate, DownloadsTheNewestInstallerOnceAndByteForByte)
{
    // The second start finds the archive of the first in the download folder. It fetches again,
    // giving two requests, and must replace the file instead of adding another, giving one file.
    for (int run = 0; run < 2; ++run)
    {
        auto c = makeComponent();
        ASSERT_TRUE (downloadEnded (*c));
        EXPECT_EQ (c->commentLabel.getText(), "Installation cancelled");
        EXPECT_FALSE (c->installButton.isVisible());
        ASSERT_TRUE (saved().existsAsFile());
        EXPECT_TRUE (saved().hasIdenticalContentTo (distribution.getChildFile (archivePath.substring (1))));
        EXPECT_EQ (shownMessageBoxes().front().title, "This installer is outdated.");
#if JUCE_LINUX
        // Marked as downloaded, with where from (on macOS the quarantine flag, which Gatekeeper
        // checks when the user opens it).
        char origin[512] = {};
        const auto length =
            getxattr (saved().getFullPathName().toRawUTF8(), "user.xdg.origin.url", origin, sizeof (origin) - 1);
        // A file system without extended attributes is let off. When the attribute is merely
        // absent, errno differs, so the comparison runs with an empty text and fails as it should.
        if (length >= 0 || errno != ENOTSUP)
        {
            EXPECT_EQ (juce::String::fromUTF8 (origin, (int)std::max<ssize_t> (length, 0)),
                       juce::String (server->baseUrl()) + archivePath);
        }
#endif
        dismissAllModals();
    }
    EXPECT_EQ (archivePath, "/files/software/solVarinesolVarineInstallerUpdaterSiliconMacV1.20.zip");
    EXPECT_EQ (server->requestCount (archivePath.toStdString()), 2);
    EXPECT_EQ (home.getChildFile ("Downloads").getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST_F (SelfUpdate, BrokenOrMissingArchiveLeavesNoFileAndSaysSo)
{
    // What failed, in words that fit: no archive, one cut short, one the download folder cannot take.
    const struct
    {
        Fault fault;
        bool downloadsIsAFile;
        const char* title;
        const char* textStart;
    } cases[] = {
        { { Fault::Kind::dropAfter, 0, 1000, 0, -1 },
          false,
          "couldn't download solVarine ",
          "The connection broke off" },
        { { Fault::Kind::errorStatus, 404, 0, 0, -1 }, false, "couldn't find solVarine ", "" },
        { {}, true, "couldn't save solVarine ", "The newest installer could not be written into '" },
    };
    for (auto& k : cases)
    {
        SCOPED_TRACE (k.title);
        forgetShownMessageBoxes();
        server->clearFaults();
        // The third row has no fault on the server: the download itself works there and the
        // failure comes from saving.
        if (k.fault.kind != Fault::Kind::none)
            server->addFault (archivePath.toStdString(), k.fault);
        if (k.downloadsIsAFile)
        {
            home.getChildFile ("Downloads").deleteRecursively();
            ASSERT_TRUE (home.getChildFile ("Downloads").replaceWithText ("a file, not a folder"));
        }
        auto c = makeComponent();
        ASSERT_TRUE (downloadEnded (*c));
        EXPECT_FALSE (saved().exists());
        if (! k.downloadsIsAFile)
        {
            // Counts all files, so a partial download left under some other name would be noticed
            // too.
            EXPECT_EQ (home.getChildFile ("Downloads").getNumberOfChildFiles (juce::File::findFiles), 0);
        }
        const auto boxes = shownMessageBoxes();
        // The first box says that the installer is outdated, the second what went wrong with the
        // download.
        ASSERT_EQ (boxes.size(), 2u);
        EXPECT_EQ (boxes.back().title, juce::String (k.title) + "solVarineInstallerUpdaterSiliconMacV1.20.");
        EXPECT_TRUE (boxes.back().text.startsWith (k.textStart)) << boxes.back().text;
        // Every text starts with an empty string, so the check above proves nothing for this row.
        // The box must have no text at all.
        if (*k.textStart == 0)
        {
            EXPECT_EQ (boxes.back().text, "");
        }
        EXPECT_EQ (c->commentLabel.getText(), "Installation cancelled");
        dismissAllModals();
        // Removes the plain file or the folder, so the next row does not start with what this one
        // left.
        home.getChildFile ("Downloads").deleteRecursively();
    }
}

// While the archive comes the window says so, with how much has come; "Installation cancelled"
// (which invites closing the window) only once it is in the download folder, and then where.
TEST_F (SelfUpdate, TheWindowShowsTheDownloadUntilTheArchiveIsInPlace)
{
    // The server pauses once for 1500 ms after 100,000 bytes, which gives the polls below time to
    // see the progress text.
    server->addFault (archivePath.toStdString(), { Fault::Kind::stall, 0, 100000, 1500, 1 });
    auto c = makeComponent();
    juce::StringArray comments;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            // Keeps the comments in the order they first appeared. "Installation cancelled" must
            // therefore be the last entry: a progress text that came after it would take that
            // place.
            comments.addIfNotAlreadyThere (c->commentLabel.getText());
            return c->startupFetch != nullptr && c->startupFetch->hasArrived();
        },
        30000));
    EXPECT_EQ (c->commentLabel.getText(), "Installation cancelled");
    EXPECT_EQ (comments.indexOf ("Installation cancelled"), comments.size() - 1) << comments.joinIntoString ("\n");
    EXPECT_TRUE (comments[0].startsWith ("downloading solVarine solVarineInstallerUpdaterSiliconMacV1.20"))
        << comments.joinIntoString ("\n");
    // 300,000 bytes are about 293 KB, so the first two digits match whether the size is rounded up
    // or down.
    EXPECT_TRUE (comments.joinIntoString ("\n").contains (" KB of 29")) << comments.joinIntoString ("\n");
    EXPECT_TRUE (c->step2Label.getText().contains (saved().getFullPathName())) << c->step2Label.getText();
    ASSERT_TRUE (saved().existsAsFile());
}
