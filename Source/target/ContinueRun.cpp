#include "ContinueRun.h"

#include "MainComponent.h"
#include "engine/InstallSteps.h"
#include "record/WrittenFiles.h"
#include "engine/Completion.h"
#include "system/TargetNames.h"
#include "TargetSelection.h"
#include "engine/RunRecording.h"
#include "engine/RunControls.h"
#include "system/AdminPassword.h"
#include "system/IncompleteFolder.h"
#include "ui/Display.h"
#include "ui/MessageBoxes.h"
#include "worker/UnzipWorker.h"

namespace
{
juce::String questionFor (const RecordedRun& run, const juce::File& preliminaryFolder)
{
    return juce::String ("An interrupted ") + (run.update ? "update" : "installation") + " was found in '" +
           preliminaryFolder.getFullPathName() + "'. Continue it?";
}

/** Takes up the recorded run where it stopped: the catalogue is fetched again, and what the
    record shows in place is passed over. */
void continueRun (MainComponent* owner, const juce::File& preliminaryFolder,
                  const std::function<void (MainComponent*)>& refuse)
{
    if (! owner->runRecord.resume (preliminaryFolder))
    {
        refuse (owner);
        return;
    }

    const auto run = owner->runRecord.run();
    owner->writtenFiles->startIn (preliminaryFolder, true);
    chooseSpeedLimit (owner, owner->runRecord.speedLimitAtEnd()); // the limit the run had
    incompleteFolder::keepOut (preliminaryFolder);                // a folder copied from elsewhere lost its marks
    owner->preliminaryFolderPath = preliminaryFolder.getFullPathName();
    owner->productFolderPath = run.productFolderPath;
    owner->updateMode = run.update;
    owner->versionOnDisk = run.versionOnDisk;
    owner->premiumInstallation = run.premium;
    owner->editionLabel.setText (run.premium ? "Premium" : "Standard", juce::dontSendNotification);
    // A continued update still owes what the update before it could not fetch.
    if (run.update)
        owner->entriesToFetchAgain = OwedNames (readMissingList (owner->productFolderPath));
    putAsideFoldersBack (owner);
    // What an unpacking job cut short left half done; its package is unpacked again.
    for (auto* staging : { "/solVarine2", "/Volumes", "/download/Volumes" })
        juce::File (owner->preliminaryFolderPath + staging).deleteRecursively();

    if (run.update)
        setUpdateStatusLines (owner);
    else if (owner->adminPassword.isEmpty())
        askInstallPassword (owner);

    createWorker (owner);
    // Program items of an older version, or half placed, go first: the main package replaces them.
    owner->installStep = mainPackageIsInPlace (owner) ? installSteps::catalogue : installSteps::removeProgramItems;
    owner->startTimer (100);
}
/** Not continued now: an interrupted update's folder is the user's library under another name.
    The user is told what it is and how to finish the update, never to delete or rename it. */
void explainInterruptedUpdate (MainComponent* owner, const juce::File& preliminaryFolder)
{
    showMessageBox (juce::MessageBoxIconType::InfoIcon,
                    "An interrupted update waits in '" + preliminaryFolder.getFileName() + "'",
                    "The folder '" + preliminaryFolder.getFullPathName() +
                        "' is your solVarine library in the middle of an update, with everything the update has "
                        "done so far. To finish the update, choose Update with this folder and answer OK. Until "
                        "then, please leave the folder as it is.");
    showComment (owner, "Installation cancelled");
}
} // namespace

bool offerToContinue (MainComponent* owner, const juce::File& preliminaryFolder,
                      std::function<void (MainComponent*)> refuse)
{
    const auto run = RunRecord::find (preliminaryFolder);
    if (! run)
        return false;

    juce::Component::SafePointer<MainComponent> safe (owner);
    const bool update = run->update;
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, questionFor (*run, preliminaryFolder),
                                        {}, {}, {}, nullptr,
                                        juce::ModalCallbackFunction::create (
                                            [safe, preliminaryFolder, refuse, update] (int result)
                                            {
                                                auto* c = safe.getComponent();
                                                if (c == nullptr)
                                                    return;
                                                if (result == 1)
                                                    continueRun (c, preliminaryFolder, refuse);
                                                else if (update)
                                                    explainInterruptedUpdate (c, preliminaryFolder);
                                                else
                                                    refuse (c);
                                            }));
    return true;
}

std::optional<juce::File> interruptedRunFor (const juce::File& chosen)
{
    const auto name = g_preliminaryFolder.substring (1);
    if (sameNameOnTarget (chosen.getFileName(), name))
        return RunRecord::find (chosen) ? std::optional<juce::File> (chosen) : std::nullopt;

    const auto preliminary = chosen.getParentDirectory().getChildFile (name);
    const auto run = RunRecord::find (preliminary);
    if (run && sameFileOnTarget (juce::File (run->productFolderPath), chosen))
        return preliminary;
    return std::nullopt;
}
