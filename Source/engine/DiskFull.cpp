/*
 * Turns a full disk into one log line and one box: noteDiskFull uses up diskFullSeen at each
 * check, while diskFullShown stays set.
 */
#include "DiskFull.h"

#include "MainComponent.h"
#include "net/ServerRequests.h"
#include "system/Log.h"
#include "ui/MessageBoxes.h"

bool noteDiskFull (MainComponent* owner)
{
    if (owner->downloadTask != nullptr && owner->downloadTask->diskWasFull())
        owner->diskFullSeen = true;
    if (! owner->diskFullSeen)
        return false;
    // Used up here, so the next call returns true only if the flag is set again or downloadTask
    // still reports a full disk.
    owner->diskFullSeen = false;
    tellDiskIsFull (owner);
    return true;
}

void tellDiskIsFull (MainComponent* owner)
{
    if (owner->diskFullShown)
        return;
    owner->diskFullShown = true;
    writeStringToDisk (owner, "\ndisk full");
    showMessageBox (juce::MessageBoxIconType::WarningIcon, "The disk is full",
                    "There is no space left for solVarine in '" + owner->preliminaryFolderPath + "'.\nThe " +
                        (owner->updateMode ? juce::String ("update") : juce::String ("installation")) +
                        " goes on by itself once space is freed.");
}
