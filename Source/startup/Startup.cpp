#include "Startup.h"
#include "system/OutsideText.h"
#include "VersionFile.h"

#include "MainComponent.h"
#include "BackgroundFetch.h"
#include "net/ServerRequests.h"
#include "ui/Display.h"
#include "ui/MessageBoxes.h"

const juce::String installerVersion{ "V1.19" };

namespace
{
void showNoConnectionAlert (MainComponent* owner);

/** Fetches the Version file in the background; its arrival ends the start-up, its absence
    shows the no-connection alert. */
void fetchVersionFile (MainComponent* owner)
{
    owner->startupFetch = std::make_unique<BackgroundFetch> (
        serverUrl ("/Version"),
        [owner] (ServerResponse response)
        {
            // Set before the outcome is looked at, so it is true after a failed fetch too.
            owner->startupChecked = true;
            // An error page can arrive complete; without the status test its text would be read as
            // version lines.
            if (! response.complete || isErrorStatus (response.status))
            {
                showNoConnectionAlert (owner);
                return;
            }
            owner->versionStream = std::make_unique<juce::MemoryInputStream> (std::move (response.body));
            initializeMain2 (owner);
        });
}

void showNoConnectionAlert (MainComponent* owner)
{
    owner->alertWindow = std::make_unique<juce::AlertWindow> (
        "no Internet connection.", "Please connect to internet and click OK.", juce::MessageBoxIconType::QuestionIcon);
    owner->alertWindow->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    owner->alertWindow->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // forComponent passes a null owner if the component is gone by then. The final false keeps
    // JUCE from deleting the window, which owner->alertWindow owns.
    owner->alertWindow->enterModalState (true, juce::ModalCallbackFunction::forComponent (MainNoInternetChosen, owner),
                                         false);
}
} // namespace

void initializeMain1 (MainComponent* owner) { fetchVersionFile (owner); }

void MainNoInternetChosen (int result, MainComponent* owner)
{
    if (owner == nullptr)
        return;

    if (owner->alertWindow != nullptr)
    {
        owner->alertWindow->exitModalState (result);
        owner->alertWindow->setVisible (false);
    }

    if (result != 1)
    {
        juce::JUCEApplicationBase::quit();
        return;
    }

    fetchVersionFile (owner);
}

juce::String installerName (const juce::String& tag) { return "solVarineInstallerUpdaterSiliconMac" + tag; }

bool installerIsOutdated (const juce::String& newestTag)
{
    if (! isInstallerTag (newestTag))
    {
        if (newestTag.isNotEmpty())
            juce::Logger::writeToLog ("the Version file names no installer version: '" + newestTag + "'");
        return false;
    }
    return outsideText::doubleValueOf (installerVersion.substring (1)) <
           outsideText::doubleValueOf (newestTag.substring (1));
}

void initializeMain2 (MainComponent* owner)
{
    const auto version = VersionFile::read (*owner->versionStream);
    owner->newestInstallerVersion = version.installerTag;
    owner->newestLibraryVersion = version.libraryVersion;
    owner->versionLine3 = version.line3;
    owner->updatePermission = version.updatePermission;

    if (installerIsOutdated (owner->newestInstallerVersion))
    {
        const auto name = installerName (owner->newestInstallerVersion);
        showMessageBox (juce::MessageBoxIconType::InfoIcon, "This installer is outdated.",
                        "The newest " + name +
                            " will now be downloaded into your download directory. Please continue with " + name);
        // The comment "Installation cancelled" follows once the archive is in place.
        download_new_installer (owner);
        return;
    }

    makeMainWindowElementsVisible (owner);
}
