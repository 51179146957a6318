/*
 * Turns the folder picked for a new installation into either a started run, a handover to a
 * question box, or a cancellation. The chooser's results give two sibling paths, kept in the
 * owner: the preliminary folder is looked at first, for an interrupted run, then the product
 * folder, for a library to update. Only when neither exists does a fresh run start here, with the
 * worker created and the timer set going.
 */
#include "InstallTarget.h"

#include "MainComponent.h"
#include "engine/InstallSteps.h"
#include "TargetSelection.h"
#include "system/AdminPassword.h"
#include "system/Platform.h"
#include "ui/Display.h"
#include "ui/MessageBoxes.h"
#include "worker/UnzipWorker.h"

juce::int64 spaceThreshold (bool premium) { return premium ? 279172874240LL : 139586437120LL; }

std::optional<SpaceWarning> spaceWarningFor (juce::int64 freeBytes, bool premium, const juce::String& chosenFolder)
{
    // Exactly the needed amount is enough. One byte less, 139586437119 for the standard edition,
    // warns with "Found 129GB", as the fraction is cut off, not rounded.
    const auto needed = spaceThreshold (premium);
    if (freeBytes >= needed)
        return std::nullopt;

    const auto gib = [] (juce::int64 bytes) { return juce::String ((juce::int64) (bytes / 1024.0 / 1024.0 / 1024.0)); };
    return SpaceWarning{ "Not enough disk space in \n" + chosenFolder + ".\nMinimum " + gib (needed) + "GB needed.",
                         "Found " + gib (freeBytes) + "GB. \nNevertheless continuing...." };
}

void installFolderChosen (MainComponent* owner, const juce::FileChooser& chooser)
{
    installTargetChosen (owner, chooser.getResults());
}

void installTargetChosen (MainComponent* owner, const juce::Array<juce::File>& results)
{
    if (results.isEmpty())
    {
        showComment (owner, "Installation cancelled");
        return;
    }

    const auto chosen = results.getFirst().getFullPathName();
    owner->productFolderPath = chosen + "/solVarine2";
    owner->preliminaryFolderPath = chosen + g_preliminaryFolder;
    const juce::File preliminary (owner->preliminaryFolderPath);

    if (preliminary.exists())
    {
        // Captures nothing and takes the component as an argument, since it may be called long
        // after this function has returned, from the question's callback.
        const auto refuse = [] (MainComponent* c)
        {
            const auto name = juce::File (c->preliminaryFolderPath).getFileName();
            showMessageBox (juce::MessageBoxIconType::InfoIcon, "Duplicate folder name '" + name + "'",
                            "Please delete '" + name + "'");
            showComment (c, "Installation cancelled");
        };
        // True means only that the question is on screen: its callback continues or refuses later,
        // so nothing may start here.
        if (! offerToContinue (owner, preliminary, refuse))
            refuse (owner);
        return;
    }

    if (juce::File (owner->productFolderPath).exists())
    {
        if (! checkIsSolVarine2Folder (juce::File (owner->productFolderPath)))
        {
            showMessageBox (
                juce::MessageBoxIconType::InfoIcon,
                "There is already a solVarine2 folder which does not seem to be a real solVarine folder. Please "
                "delete or rename and restart solVarine " +
                    juce::String ("solVarineInstallerUpdaterSiliconMac"),
                owner->productFolderPath);
            showComment (owner, "Installation cancelled");
            return;
        }
        directory_exists_dialog (owner);
        return;
    }

    // The preliminary folder does not exist yet, so on macOS its nearest existing parent is
    // measured. The warning does not stop the run.
    if (auto warning = spaceWarningFor (bytesFreeOnVolume (preliminary), owner->premiumEdition, chosen))
        showMessageBox (juce::MessageBoxIconType::InfoIcon, warning->title, warning->text);

    if (owner->premiumEdition)
        owner->premiumInstallation = true;

    if (owner->adminPassword.isEmpty())
        askInstallPassword (owner);

    createWorker (owner);
    owner->installStep = installSteps::catalogue;
    owner->startTimer (100);
}

void askInstallPassword (MainComponent* owner)
{
    askUserPassword (owner, "solVarineInstaller needs to install files in the system. Allow this by entering your "
                            "computer's password here:");
}
