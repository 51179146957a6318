#include "Completion.h"
#include "catalogue/LibraryLayout.h"
#include "system/OutsideText.h"

#include "MainComponent.h"
#include "engine/RunRecording.h"
#include "record/WrittenFiles.h"
#include "LibraryRepair.h"
#include "StateMachine.h"
#include "system/DiskSync.h"
#include "system/IncompleteFolder.h"
#include "system/Log.h"
#include "ui/Display.h"
#include "ui/MessageBoxes.h"

const juce::String whatRestsText{
    "What rests?\n- Double click on solVarine2/Klangor_standalone/#solVarine Klangor\n   and drag #solVarine Klangor "
    "back into Klangor_standalone.\n- Double click on solVarine2/Scorewright_standalone/#solVarine Scorewright\n   and "
    "drag #solVarine Scorewright back into Scorewright_standalone.\n- Double click on install Klangor plugins.dmg and "
    "run the Plugin Installer."
};

juce::String editionSuffix (const juce::String& productFolderPath, bool premium)
{
    const juce::String word = premium ? "Premium" : "Standard";
    const int length = productFolderPath.length();
    if (length <= 15)
        return word;
    return productFolderPath.substring (length - 15).containsIgnoreCase (word) ? juce::String() : " " + word;
}

namespace
{
/** What is missing, as the user knows it. */
juce::String missingText (const MissingEntries& missing)
{
    return "solVarine could not get everything from the server:\n" + missing.describe();
}

/** An installation with entries missing is not finished: its preliminary folder, record and
    log stay, so Install on the same folder continues it with only what is missing. */
void endIncompleteInstallation (MainComponent* owner)
{
    writeStringToDisk (owner, "\nrun ended with " + juce::String (owner->missingEntries.size()) + " entries missing");
    owner->runRecord.commitPendingNow(); // the record stays for the run that continues this one
    hideRunProgress (owner);
    showComment (owner, owner->updateMode ? "Update incomplete" : "Installation incomplete");
    const auto folder = "'" + juce::File (owner->preliminaryFolderPath).getFileName() + "'";
    const auto howToContinue =
        owner->updateMode
            ? "Until it is complete, your library waits in the folder " + folder +
                  " (the update renamed it while it works). Choose Update with that folder later and answer OK: "
                  "the update then fetches only what is missing."
            : "Until it is complete, the library waits in the folder " + folder +
                  " (its name keeps it from being used half done). Choose Install with the same folder as before "
                  "later and answer OK: solVarine then fetches only what is missing.";
    showMessageBox (juce::MessageBoxIconType::WarningIcon, "solVarine is not complete",
                    missingText (owner->missingEntries) + "\n\n" + howToContinue);
}
} // namespace

namespace
{
/** No manifest for the library under this name, and the removal on the disk. */
void forgetManifest (const juce::String& libraryFolderPath)
{
    const auto file = LibraryManifest::fileFor (libraryFolderPath);
    if (file.existsAsFile() && file.deleteFile())
        syncFolderNames (file.getParentDirectory());
}

/** The manifest of what the run completed, beside the library; one for the library under its
    old name is taken over. One that cannot be written costs only the next Update's check of the
    files' content: without a manifest it checks that they are there. */
void keepManifest (MainComponent* owner, const LibraryManifest& manifest, const juce::String& finalPath)
{
    if (finalPath != owner->productFolderPath)
        LibraryManifest::fileFor (owner->productFolderPath).deleteFile();
    if (! manifest.write (LibraryManifest::fileFor (finalPath)))
        LibraryManifest::fileFor (finalPath).deleteFile(); // never the last run's, vouching for the old files
}
} // namespace

juce::File missingListFor (const juce::String& libraryFolderPath)
{
    return juce::File (libraryFolderPath + " missing files.txt");
}

juce::StringArray readMissingList (const juce::String& libraryFolderPath)
{
    const auto list = missingListFor (libraryFolderPath);
    // Named by the user's disk: a line that is no text is no entry's name.
    auto names = outsideText::wellFormedLinesOf (list);
    names.removeEmptyStrings();
    return names;
}

void solVarine_successfully_installed (MainComponent* owner)
{
    // Never a report of success with a hole: what the run placed is looked for first.
    if (runSentBackForWhatIsMissing (owner))
        return;
    owner->currentUrl.reset();
    owner->fetchAhead.clear();
    // An update without its program items (the main package) would be no library at all: it
    // stays in its preliminary folder, to be continued, as an installation does.
    const bool programMissing = owner->missingEntries.contains (libraryLayout::mainPackageName);
    if (! owner->missingEntries.isEmpty() && (! owner->updateMode || programMissing))
    {
        endIncompleteInstallation (owner);
        return;
    }
    juce::File (owner->preliminaryFolderPath + "/" + juce::String (libraryLayout::logFileName)).deleteFile();
    // Taken while the record still stands (a crash meanwhile leaves a run to continue, never a
    // whole library under the preliminary name without its record), written after the rename.
    incompleteFolder::letIn (juce::File (owner->preliminaryFolderPath));
    auto manifest = manifestOfCompletedRun (owner, juce::File (owner->preliminaryFolderPath));
    // The last manifest speaks of the files before this update: it goes before the record does,
    // so that a crash from here on never leaves it vouching for what the update changed (the
    // next Update checks that the files are there instead).
    if (owner->updateMode)
        forgetManifest (owner->productFolderPath);
    removeRunRecord (owner);
    owner->writtenFiles->stop();
    dropRemovedFiles (manifest, juce::File (owner->preliminaryFolderPath)); // part files the run no longer needed

    const auto finalPath =
        owner->productFolderPath + editionSuffix (owner->productFolderPath, owner->premiumInstallation);
    // A rename would silently replace a file or an empty folder of that name: whatever stands
    // there is the user's, so the preliminary folder keeps its name instead.
    const juce::File finalFolder (finalPath);
    const bool renamed = ! finalFolder.exists() && ! finalFolder.isSymbolicLink() &&
                         juce::File (owner->preliminaryFolderPath).moveFileTo (finalFolder);

    // Entries the server lacks (an update finishes without them) or lists wrongly were never
    // fetched: the report does not call that success, and says what the library lacks.
    const auto& missing = owner->missingEntries;
    const auto& wrong = owner->wronglyListed;
    const auto& behindLinks = owner->behindLinks;
    const bool lacking = ! missing.isEmpty() || ! wrong.isEmpty() || ! behindLinks.isEmpty();
    solVarine_successful (
        owner,
        lacking ? (owner->updateMode ? "solVarine updated, but not complete" : "solVarine installed, but not complete")
                : (owner->updateMode ? "solVarine successfully updated!" : "solVarine successfully installed!"),
        renamed, true);
    juce::StringArray lacks;
    if (! missing.isEmpty())
        lacks.add (missing.count() + " the server could not supply (the next Update fetches them)");
    if (! wrong.isEmpty())
        lacks.add (wrong.count() + " that the server lists wrongly");
    if (! behindLinks.isEmpty())
        lacks.add (behindLinks.count() + " behind a symbolic link in the library");
    juce::StringArray said;
    const auto toldOtherwise = [owner] (const juce::String& entry)
    {
        return owner->missingEntries.contains (entry) || owner->wronglyListed.contains (entry) ||
               owner->behindLinks.contains (entry);
    };
    said.add (owner->repair.report (toldOtherwise));
    if (lacking)
        said.add ("It lacks " + lacks.joinIntoString (", and ") + ".");
    said.removeEmptyStrings();
    showReport (owner, said.joinIntoString (" "));

    // An update never leaves the library unusable for the files the server lacks: it finishes,
    // says what is missing, and keeps their list beside the library for the next Update (with
    // what the server lists wrongly: once it lists them right, that Update fetches them too).
    // Named after the library, where the next Update looks (also when the user renames the
    // folder by hand).
    // A library left under its preliminary name is not the one the name would give a manifest to.
    if (renamed)
        keepManifest (owner, manifest, finalPath);
    const auto list = missingListFor (finalPath);
    if (finalPath != owner->productFolderPath)
        missingListFor (owner->productFolderPath).deleteFile(); // taken over by this run
    if (! lacking)
    {
        list.deleteFile();
        return;
    }
    auto names = missing.names();
    names.addArray (wrong.names());
    names.addArray (behindLinks.names());
    list.replaceWithText (names.joinIntoString ("\n") + "\n", false, false, "\n");
    if (! missing.isEmpty())
        showMessageBox (juce::MessageBoxIconType::WarningIcon, "solVarine is not complete",
                        missingText (missing) +
                            "\n\nYour library works without them meanwhile. The next Update fetches them.");
}

void solVarine_successful (MainComponent* owner, juce::String message, bool folderRenamed, bool showWhatRests)
{
    hideRunProgress (owner);
    owner->commentLabel.setFont (plainFont (16.0f));
    owner->commentLabel.setBounds (40, 15, 500, 50);
    owner->step2Label.setBounds (40, 50, 600, 20);
    owner->step3Label.setBounds (40, 70, 600, 400);
    owner->step3Label.setJustificationType (juce::Justification::topLeft);
    owner->step4Label.setBounds (40, 90, 600, 20);

    for (auto* line : { &owner->commentLabel, &owner->step2Label, &owner->step3Label, &owner->step4Label })
        line->setColour (juce::Label::textColourId, juce::Colours::black);

    owner->commentLabel.setText ("", juce::dontSendNotification);
    owner->step2Label.setText ("", juce::dontSendNotification);
    owner->step3Label.setText ("", juce::dontSendNotification);
    owner->commentLabel.setText (message, juce::dontSendNotification);
    owner->step4Label.setText (folderRenamed ? ""
                                             : "Please rename folder 'incomplete solVarine do not use' to 'solVarine2'",
                               juce::dontSendNotification);
    owner->step2Label.setText ("", juce::dontSendNotification);
    owner->step3Label.setFont (plainFont (14.0f));
    owner->step3Label.setText (showWhatRests ? whatRestsText : juce::String(), juce::dontSendNotification);
}
