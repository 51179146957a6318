/*
 * Turns a click on one of the two command buttons into a folder choice. The handler stores the
 * mode, and for an update the check depth, on the owner, opens a chooser and returns while it is
 * still open. The picked folder arrives later in a callback, which passes it to
 * installFolderChosen or updateFolderChosen.
 */
#include "Commands.h"

#include "MainComponent.h"
#include "Settings.h"
#include "target/TargetSelection.h"

const juce::String installChooserTitle{
    "Select the directory in which solVarine shall be installed.\n130GB(standard)/260GB(premium) of free space is "
    "needed in this directory.\nDuring Install, a fast and stable internet connection is necessary.\nThe install "
    "process can take several hours."
};

const juce::String updateChooserTitle{
    "Select the solVarine directory you wish to update.\nDuring Install, a fast and stable internet connection is "
    "necessary.\nThe update process can take from some minutes to hours.\nBefore updating, make a security backup "
    "copy of solVarine"
};

void assignServerFolders (MainComponent* owner)
{
    // Copies exactly three names, so both arrays must hold at least three.
    for (int i = 0; i < 3; ++i)
        owner->serverFolders[i] = settings().serverFolders[i];
}

void commandButtonClicked (MainComponent* owner, juce::Button* button)
{
    assignServerFolders (owner);

    // Hidden before the chooser opens, so a second click cannot replace fileChooser while its
    // dialog is in use.
    owner->installButton.setVisible (false);
    owner->updateButton.setVisible (false);

    constexpr int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
    // Becomes null when the window is deleted, so a chooser that finishes after that does nothing.
    juce::Component::SafePointer<MainComponent> safe (owner);

    if (button == &owner->installButton)
    {
        owner->updateMode = false;
        // Held by the owner because launchAsync returns at once and the chooser must outlive this
        // function. The first false selects JUCE's own dialog over the system's.
        owner->fileChooser =
            std::make_unique<juce::FileChooser> (installChooserTitle, juce::File(), "", false, false, nullptr);
        owner->fileChooser->launchAsync (flags,
                                         [safe] (const juce::FileChooser& chooser)
                                         {
                                             if (auto* c = safe.getComponent())
                                                 installFolderChosen (c, chooser);
                                         });
    }
    else if (button == &owner->updateButton)
    {
        owner->updateMode = true;
        // Option (Alt) held on Update: every file's content is read against the manifest.
        owner->checkDepth =
            juce::ModifierKeys::getCurrentModifiersRealtime().isAltDown() ? CheckDepth::full : CheckDepth::quick;
        // The Alt key was read at the click, so releasing it while the chooser is open changes
        // nothing.
        owner->fileChooser = std::make_unique<juce::FileChooser> (
            updateChooserTitle, juce::File::getCurrentWorkingDirectory(), "*", false, false, nullptr);
        owner->fileChooser->launchAsync (flags,
                                         [safe] (const juce::FileChooser& chooser)
                                         {
                                             if (auto* c = safe.getComponent())
                                                 updateFolderChosen (c, chooser);
                                         });
    }
}
