/*
 * Checks the way from the two command buttons to a started run: the click, the folder chooser, the
 * checks on the chosen folder and the start of the timer. Most tests pass a folder straight to
 * installTargetChosen(), so no chooser is needed, and then read the component's fields, the
 * comment label and the shown boxes. That call relies on the server folders, which a click assigns
 * and the InstallTarget fixture sets by hand.
 */
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "target/TargetSelection.h"
#include "ui/Commands.h"
#include "ui/MessageBoxes.h"
#include "worker/UnzipWorker.h"

//==============================================================================
// Command buttons and maintainer mode

class Commands : public DistributionFixture
{
};

TEST_F (Commands, EitherClickHidesBothButtonsForGood)
{
    serve ({});
    auto c = makeComponent();
    ASSERT_TRUE (c->updateButton.isVisible());
    c->buttonClicked (&c->installButton);
    EXPECT_FALSE (c->installButton.isVisible());
    EXPECT_FALSE (c->updateButton.isVisible());
    ASSERT_NE (c->fileChooser, nullptr);
    EXPECT_EQ (c->serverFolders[0], "Qw7pLm2X");
    EXPECT_EQ (c->serverFolders[1], "Zr4hNv9K");
    EXPECT_EQ (c->serverFolders[2], "testFiles");
    EXPECT_FALSE (c->updateMode);

    dismissAllModals(); // the user cancels the chooser
    ASSERT_TRUE (pumpUntil ([&] { return c->commentLabel.getText() == "Installation cancelled"; }, 3000));
    EXPECT_FALSE (c->installButton.isVisible());
    EXPECT_FALSE (c->updateButton.isVisible());
    EXPECT_FALSE (c->isTimerRunning());

    // A second component is needed, as the first one's buttons stay hidden even after a cancelled
    // chooser.
    auto u = makeComponent();
    u->buttonClicked (&u->updateButton);
    EXPECT_TRUE (u->updateMode);
    EXPECT_FALSE (u->installButton.isVisible());
}

TEST_F (Commands, ChooserTitlesAreTheUsersInstructions)
{
    EXPECT_TRUE (installChooserTitle.startsWith ("Select the directory in which solVarine shall be installed.\n130GB"));
    EXPECT_TRUE (installChooserTitle.endsWith ("The install process can take several hours."));
    EXPECT_TRUE (updateChooserTitle.endsWith ("Before updating, make a security backup copy of solVarine"));
    EXPECT_EQ (juce::StringArray::fromLines (installChooserTitle).size(), 4);
    EXPECT_EQ (juce::StringArray::fromLines (updateChooserTitle).size(), 4);
}

TEST_F (Commands, MaintainerLabelsExistOnlyWithTheMarkerFile)
{
    serve ({});
    // Built before the marker file exists. The file is created next and a new component made,
    // since the labels are looked at right after construction.
    auto plain = makeComponent();
    EXPECT_FALSE (plain->newVersionLabel.isVisible());
    EXPECT_FALSE (plain->whereLabel.isVisible());
    EXPECT_EQ (plain->newVersionLabel.getParentComponent(), nullptr);

    home.getChildFile ("Vb3nKe7RpY5u.rtf").create();
    auto c = makeComponent();
    ASSERT_TRUE (c->newVersionLabel.isVisible());
    EXPECT_EQ (c->newVersionLabel.getText(), "Enter new Version number 2.xx");
    EXPECT_EQ (c->whereLabel.getBounds(), juce::Rectangle<int> (170, 210, 90, 30));

    struct Edit
    {
        juce::Label* label;
        const char* text;
        double newest;
        const char* line3;
    };
    const Edit edits[] = {
        { &c->newVersionLabel, "2.5", 2.5, "0" },
        { &c->newVersionLabel, "no number", 0.0, "0" },
        { &c->whereLabel, "1", 0.0, "1" },
        { &c->whereLabel, "1 ", 0.0, "1 " },
    };
    c->versionLine3 = "0";
    // On the screen, as in the window: only a showing editor can take the keyboard.
    c->setVisible (true);
    c->addToDesktop (0);
    for (auto& e : edits)
    {
        e.label->showEditor();
        e.label->getCurrentTextEditor()->setText (e.text);
        // false means that the editor's contents are not discarded: the label takes over the text
        // and reports the change, as when the user presses return.
        e.label->hideEditor (false);
        EXPECT_DOUBLE_EQ (c->newestLibraryVersion, e.newest) << e.text;
        EXPECT_EQ (c->versionLine3, e.line3) << e.text;
    }

    // An edit that leaves the text as it was calls nothing.
    c->newestLibraryVersion = 7.0;
    // The label still reads "no number", so a callback here would set the version to 0.0; the 7.0
    // put in beforehand shows that none came.
    c->newVersionLabel.showEditor();
    c->newVersionLabel.hideEditor (false);
    EXPECT_DOUBLE_EQ (c->newestLibraryVersion, 7.0);
}

//==============================================================================
// Install target selection

TEST (SpaceWarning, TruncatesAndStartsExactlyBelowTheThreshold)
{
    // Exactly enough is enough: the limits are 130 and 260 times 1073741824 bytes, and a warning
    // needs at least one byte less. The amount found is cut, not rounded, so 130GB less one byte
    // is told as 129GB.
    EXPECT_FALSE (spaceWarningFor (139586437120LL, false, "/x").has_value());
    EXPECT_FALSE (spaceWarningFor (279172874240LL, true, "/x").has_value());

    const auto standard = spaceWarningFor (139586437120LL - 1, false, "/Volumes/Big Disk");
    ASSERT_TRUE (standard.has_value());
    EXPECT_EQ (standard->title, "Not enough disk space in \n/Volumes/Big Disk.\nMinimum 130GB needed.");
    EXPECT_EQ (standard->text, "Found 129GB. \nNevertheless continuing....");

    const auto premium = spaceWarningFor (0, true, "/x");
    ASSERT_TRUE (premium.has_value());
    EXPECT_EQ (premium->title, "Not enough disk space in \n/x.\nMinimum 260GB needed.");
    EXPECT_EQ (premium->text, "Found 0GB. \nNevertheless continuing....");
}

class InstallTarget : public DistributionFixture
{
protected:
    void SetUp() override
    {
        DistributionFixture::SetUp();
        serve ({});
        c = makeComponent();
        assignServerFolders (c.get());
    }

    // Gives an empty title when no box was shown, so that a test fails on the comparison instead
    // of calling back() on an empty list.
    juce::String lastBoxTitle() const
    {
        const auto boxes = shownMessageBoxes();
        return boxes.empty() ? juce::String() : boxes.back().title;
    }

    // Makes the six items by which a folder is recognised as a library, five as folders and one as
    // a file.
    void makeLibrary (const juce::File& folder)
    {
        for (auto* item :
             { "Klangor_maxmsp", "Scorewright_maxmsp", "Scorewright_standalone", "Klangor_standalone", "data" })
            folder.getChildFile (item).createDirectory();
        folder.getChildFile ("solVarine learn.htm").create();
    }

    std::unique_ptr<MainComponent> c;
};

TEST_F (InstallTarget, CancelledChooserChangesNothing)
{
    installTargetChosen (c.get(), {});
    EXPECT_EQ (c->commentLabel.getText(), "Installation cancelled");
    EXPECT_EQ (c->productFolderPath, "");
    EXPECT_FALSE (c->isTimerRunning());
}

TEST_F (InstallTarget, StartsTheRunAtStepZeroWithUnchangedPaths)
{
    // The blank and the accented letters must come through unaltered in both paths, which are the
    // chosen folder with a fixed name added.
    const auto chosen = temp.file (juce::String::fromUTF8 ("Sample Disk/Biblioth\xc3\xa8que \xc3\x96"));
    chosen.createDirectory();
    installTargetChosen (c.get(), { chosen });
    EXPECT_EQ (c->productFolderPath, chosen.getFullPathName() + "/solVarine2");
    EXPECT_EQ (c->preliminaryFolderPath, chosen.getFullPathName() + "/incomplete solVarine do not use");
    EXPECT_TRUE (c->premiumInstallation);
    // No messages are handled between the call and this line, so the timer is set but has not
    // ticked. The worker exists by now, though its thread has not started, and the password prompt
    // does not hold the timer up.
    EXPECT_EQ (c->installStep, 0);
    EXPECT_TRUE (c->isTimerRunning());
    EXPECT_EQ (c->getTimerInterval(), 100);
    ASSERT_NE (c->unzipWorker, nullptr);
    EXPECT_FALSE (c->unzipWorker->isThreadRunning());
    ASSERT_NE (topAlertWindow(), nullptr);
    EXPECT_TRUE (topAlertWindow()->getName().startsWith ("solVarineInstaller needs to install files in the system."));
    // Stopped before any tick, as this test is about the start and no step of the run should be
    // carried out.
    c->stopTimer();
}

TEST_F (InstallTarget, NoPromptWhenThePasswordIsKnownAndStandardStaysStandard)
{
    c->adminPassword = "known";
    c->premiumEdition = false;
    installTargetChosen (c.get(), { target });
    // Index 0 is the topmost modal component. Another one, or none, is accepted; only the password
    // prompt would be wrong.
    auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    EXPECT_TRUE (modal == nullptr || ! modal->getName().startsWith ("solVarineInstaller needs"))
        << "no password prompt";
    EXPECT_FALSE (c->premiumInstallation);
    EXPECT_TRUE (c->isTimerRunning());
    c->stopTimer();
}

TEST_F (InstallTarget, LeftoverPreliminaryFolderWinsOverEverything)
{
    // Two obstacles are in place at once. The leftover folder has to be checked first and end the
    // matter, hence one box and not two.
    target.getChildFile ("incomplete solVarine do not use").createDirectory();
    target.getChildFile ("solVarine2").create(); // a file, not a library
    installTargetChosen (c.get(), { target });
    EXPECT_EQ (shownMessageBoxes().size(), 1u);
    EXPECT_EQ (lastBoxTitle(), "Duplicate folder name 'incomplete solVarine do not use'");
    EXPECT_EQ (shownMessageBoxes().back().text, "Please delete 'incomplete solVarine do not use'");
    EXPECT_EQ (c->commentLabel.getText(), "Installation cancelled");
    EXPECT_FALSE (c->isTimerRunning());
}

TEST_F (InstallTarget, AFileNamedSolVarine2IsNoLibrary)
{
    target.getChildFile ("solVarine2").create();
    installTargetChosen (c.get(), { target });
    EXPECT_EQ (lastBoxTitle(),
               "There is already a solVarine2 folder which does not seem to be a real solVarine folder. "
               "Please delete or rename and restart solVarine solVarineInstallerUpdaterSiliconMac");
    EXPECT_EQ (shownMessageBoxes().back().text, target.getFullPathName() + "/solVarine2");
    EXPECT_EQ (c->commentLabel.getText(), "Installation cancelled");
}

TEST_F (InstallTarget, AnInstalledLibraryIsOfferedForUpdate)
{
    makeLibrary (target.getChildFile ("solVarine2"));
    installTargetChosen (c.get(), { target });
    // The question is answered through the message loop, so the label is waited for after the
    // click and not read at once.
    auto* question = waitForAlertWindow ("Directory solVarine2 already exists");
    ASSERT_NE (question, nullptr);
    question->triggerButtonClick ("Cancel");
    ASSERT_TRUE (pumpUntil ([&] { return c->commentLabel.getText() == "Installation cancelled"; }, 3000));
}

// Leaves out each of the six items in turn: with five the folder is refused, and adding the sixth
// makes it a library. An item of either kind counts, so even a folder called "solVarine learn.htm"
// will do.
TEST (LibraryFolder, NeedsAllSixItems)
{
    TempFolder temp;
    const char* items[] = { "Klangor_maxmsp",     "Scorewright_maxmsp",  "Scorewright_standalone",
                            "Klangor_standalone", "solVarine learn.htm", "data" };
    for (auto* missing : items)
    {
        const auto folder = temp.file (juce::String ("without ") + missing);
        // Compares pointers, not text, which works because both loops go through the same array.
        for (auto* item : items)
            if (item != missing)
                folder.getChildFile (item).create(); // files count as well as folders
        EXPECT_FALSE (checkIsSolVarine2Folder (folder)) << missing;
        folder.getChildFile (missing).createDirectory();
        EXPECT_TRUE (checkIsSolVarine2Folder (folder)) << missing;
    }
}
