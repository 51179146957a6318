#include "UpdateTarget.h"

#include "MainComponent.h"
#include "engine/InstallSteps.h"
#include "system/OutsideText.h"
#include "TargetSelection.h"
#include "PresenceCheck.h"
#include "engine/Completion.h"
#include "engine/LibraryRepair.h"
#include "system/ChildProcess.h"
#include "ui/Display.h"
#include "ui/MessageBoxes.h"
#include "worker/UnzipWorker.h"

const juce::String premiumProbeFile{
    "/data/groups/brass/horns/horn in f/sounds/chunk_horn in f_Dorrance-Pelt Ivo_103_96kHz_24bit-0"
};

namespace
{
const juce::String refusalOfVersion1{ "You cannot update solVarine V1.x to V2 using this installer" };

/** Nothing to fetch: the newest version, nothing owed from the last update, nothing the check
    found missing or damaged, and a check that could compare every file with the manifest. */
bool libraryIsCurrent (MainComponent* owner)
{
    return owner->versionOnDisk >= owner->newestLibraryVersion && owner->entriesToFetchAgain.isEmpty() &&
           ! owner->repair.checksPresence();
}

/** After the check of the library: up to date, or the update run. A library at the server's
    version that had no manifest to check against is looked at for what the catalogue names
    first, without being taken over: only a library that lacks something gets a run. */
void updateOrNot (MainComponent* owner, void (*run) (MainComponent*))
{
    if (libraryIsCurrent (owner))
    {
        solVarine_up_to_date (owner);
        return;
    }
    const bool current = owner->versionOnDisk >= owner->newestLibraryVersion && owner->entriesToFetchAgain.isEmpty();
    if (! current || ! owner->repair.checksPresence())
    {
        run (owner);
        return;
    }
    checkPresenceWithoutTakingOver (owner,
                                    [run] (MainComponent* c, bool whole)
                                    {
                                        if (whole)
                                            solVarine_up_to_date (c);
                                        else
                                            run (c);
                                    });
}

/** A preliminary folder stands where the update would build: nothing starts. */
void refuseBesidePreliminaryFolder (MainComponent* owner)
{
    const auto name = juce::File (owner->preliminaryFolderPath).getFileName();
    showMessageBox (juce::MessageBoxIconType::InfoIcon, "Duplicate folder name '" + name + "'",
                    "Please delete or rename '" + name + "', then restart InstallerUpdater");
    showComment (owner, "Installation cancelled");
}

double versionFromTextFile (juce::FileInputStream& in)
{
    // A file on the disk anyone could have written: a line that is no text reads as empty.
    const auto line = outsideText::readLine (in).value_or (juce::String());
    const int tab = line.indexOfChar ('\t');
    // Without a TAB the version is the rest of the line after its first character.
    return outsideText::doubleValueOf (tab < 0 ? line.substring (1) : line.substring (1, tab));
}

double versionFromRichText (juce::FileInputStream& in)
{
    while (! in.isExhausted() && in.readByte() != 'V')
    {
    }

    juce::MemoryOutputStream collected;
    for (int i = 0; i < 100 && ! in.isExhausted(); ++i)
    {
        const char byte = in.readByte();
        if (byte == '\t')
            break;
        collected.writeByte (byte);
    }
    return outsideText::doubleValueOf (collected.toString());
}
} // namespace

void updateFolderChosen (MainComponent* owner, const juce::FileChooser& chooser)
{
    updateTargetChosen (owner, chooser.getResults());
}

void updateTargetChosen (MainComponent* owner, const juce::Array<juce::File>& results)
{
    if (results.isEmpty())
    {
        showComment (owner, "Installation cancelled");
        return;
    }

    const auto product = results.getFirst();
    owner->productFolderPath = product.getFullPathName();
    owner->preliminaryFolderPath = product.getParentDirectory().getFullPathName() + g_preliminaryFolder;

    if (const auto interrupted = interruptedRunFor (product))
    {
        owner->preliminaryFolderPath = interrupted->getFullPathName();
        // Not continued: the folder is judged as it would be without the record.
        offerToContinue (owner, *interrupted,
                         [product] (MainComponent* c)
                         {
                             c->preliminaryFolderPath =
                                 product.getParentDirectory().getFullPathName() + g_preliminaryFolder;
                             updateTargetJudged (c, product);
                         });
        return;
    }
    updateTargetJudged (owner, product);
}

void updateTargetJudged (MainComponent* owner, const juce::File& product)
{
    if (! checkIsSolVarine2Folder (product))
    {
        showMessageBox (
            juce::MessageBoxIconType::InfoIcon,
            "This seems not to be a solVarine folder.\nPlease restart InstallerUpdater and select a solVarine "
            "folder\nor install a new solVarine2",
            owner->productFolderPath);
        showComment (owner, "Installation cancelled");
        return;
    }

    if (juce::File (owner->preliminaryFolderPath).exists())
    {
        refuseBesidePreliminaryFolder (owner);
        return;
    }

    determineSolVarineVersionOnDisk (owner);
    if (owner->versionOnDisk < 2.0)
    {
        showComment (owner, refusalOfVersion1);
        return;
    }
    // What the last update could not fetch is fetched now, whatever its version, and so is what
    // the check finds missing or damaged: a library that lacks something is not up to date.
    owner->entriesToFetchAgain = OwedNames (readMissingList (owner->productFolderPath));
    checkLibraryBeforeUpdate (owner, [] (MainComponent* c) { updateOrNot (c, startUpdateRun); });
}

void startUpdateRun (MainComponent* owner)
{
    if (juce::File (owner->productFolderPath + premiumProbeFile).exists())
        owner->premiumInstallation = true;
    owner->editionLabel.setText (owner->premiumInstallation ? "Premium" : "Standard", juce::dontSendNotification);
    owner->installStep = installSteps::takeOver;
    setUpdateStatusLines (owner);
    createWorker (owner);
    owner->startTimer (100);
}

void setUpdateStatusLines (MainComponent* owner)
{
    restoreStatusLineBounds (owner);
    setStatusLine (owner->commentLabel, "1. update old solVarine folder", juce::Colours::black);
    setStatusLine (owner->step2Label, "2. uncompress solVarine", juce::Colours::grey);
    setStatusLine (owner->step3Label, "3. download instruments", juce::Colours::grey);
    setStatusLine (owner->step4Label, "4. download sounds", juce::Colours::grey);
}

bool checkIsSolVarine2Folder (juce::File folder)
{
    for (auto* item : { "/Klangor_maxmsp", "/Scorewright_maxmsp", "/Scorewright_standalone", "/Klangor_standalone",
                        "/solVarine learn.htm", "/data" })
        if (! juce::File (folder.getFullPathName() + item).exists())
            return false;
    return true;
}

void determineSolVarineVersionOnDisk (MainComponent* owner)
{
    const juce::File text (owner->productFolderPath + "/solVarine Version.txt");
    const juce::File richText (owner->productFolderPath + "/solVarine Version.rtf");
    const bool useText = text.existsAsFile();
    if (! useText && ! richText.existsAsFile())
        return;

    owner->catalogueInput = (useText ? text : richText).createInputStream();
    if (owner->catalogueInput == nullptr || ! owner->catalogueInput->openedOk())
        return;

    owner->versionOnDisk =
        useText ? versionFromTextFile (*owner->catalogueInput) : versionFromRichText (*owner->catalogueInput);
}

void directory_exists_dialog (MainComponent* owner)
{
    juce::AlertWindow::showOkCancelBox (
        juce::MessageBoxIconType::QuestionIcon, "Directory solVarine2 already exists", "Update?", {}, {}, nullptr,
        juce::ModalCallbackFunction::forComponent (directory_exists_dialog_result, owner));
}

void directory_exists_dialog_result (int result, MainComponent* owner)
{
    if (owner == nullptr)
        return;

    if (result != 1)
    {
        showComment (owner, "Installation cancelled");
        return;
    }

    determineSolVarineVersionOnDisk (owner);
    // As the Update command: what the last update could not fetch is owed, whatever its version,
    // and so is what the check finds missing or damaged.
    owner->entriesToFetchAgain = OwedNames (readMissingList (owner->productFolderPath));
    if (owner->versionOnDisk < 2.0)
    {
        showComment (owner, refusalOfVersion1);
        return;
    }
    checkLibraryBeforeUpdate (owner,
                              [] (MainComponent* c)
                              {
                                  // The user asked for an update: run it as the Update command would.
                                  updateOrNot (c,
                                               [] (MainComponent* m)
                                               {
                                                   m->updateMode = true;
                                                   startUpdateRun (m);
                                               });
                              });
}

void solVarine_up_to_date (MainComponent* owner)
{
    // Started, not waited for: the window stays answerable while the plug-in installer runs.
    startProgram (
        owner->productFolderPath + "/install Klangor plugins/#install Klangor plugins.app/Contents/MacOS/applet", {});
    solVarine_successful (owner, "solVarine already up to date.", true, false);
    owner->step2Label.setText ("Eventually run the Plugin Installer to update the VST plugins.",
                               juce::dontSendNotification);
    // What the check looked at, in the free line below.
    owner->step3Label.setMinimumHorizontalScale (1.0f); // a long one wraps in its tall line
    owner->step3Label.setText (owner->repair.checkReport(), juce::dontSendNotification);
}
