#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class MainComponent;

//==============================================================================
// Install

/** The Install chooser's callback. */
void installFolderChosen (MainComponent* owner, const juce::FileChooser& chooser);

/** What installFolderChosen decides for the chooser's results (empty: cancelled). */
void installTargetChosen (MainComponent* owner, const juce::Array<juce::File>& results);

/** The disk-space warning for a chosen folder, or nothing when there is space enough. */
struct SpaceWarning
{
    juce::String title, text;
};
std::optional<SpaceWarning> spaceWarningFor (juce::int64 freeBytes, bool premium, const juce::String& chosenFolder);

/** Bytes an edition needs: 130 or 260 GiB. */
juce::int64 spaceThreshold (bool premium);

//==============================================================================
// Update

/** The Update chooser's callback. */
void updateFolderChosen (MainComponent* owner, const juce::FileChooser& chooser);

/** What updateFolderChosen decides for the chooser's results (empty: cancelled). */
void updateTargetChosen (MainComponent* owner, const juce::Array<juce::File>& results);

/** What follows once the chosen folder is not continued: the library checks, then the run. */
void updateTargetJudged (MainComponent* owner, const juce::File& product);

/** True when all six items that mark a library folder exist below it. */
bool checkIsSolVarine2Folder (juce::File folder);

/** Sets versionOnDisk from the version file in productFolderPath (.txt before .rtf). */
void determineSolVarineVersionOnDisk (MainComponent* owner);

/** Asks whether the existing library in productFolderPath shall be updated. */
void directory_exists_dialog (MainComponent* owner);
void directory_exists_dialog_result (int result, MainComponent* owner);

/** Completion for a library that needs no update: runs its plug-in installer, then reports. */
void solVarine_up_to_date (MainComponent* owner);

/** Starts the update run of the library in productFolderPath. */
void startUpdateRun (MainComponent* owner);

/** The status lines an update run starts with. */
void setUpdateStatusLines (MainComponent* owner);

//==============================================================================
// Continuing an interrupted run

/** When the preliminary folder holds the record of an interrupted run, asks whether to continue
    it and returns true; OK continues the run, Cancel calls refuse. False without a record. */
bool offerToContinue (MainComponent* owner, const juce::File& preliminaryFolder,
                      std::function<void (MainComponent*)> refuse);

/** The preliminary folder of an interrupted run that the Update command's folder names: the
    folder itself, or the library folder the run came from. */
std::optional<juce::File> interruptedRunFor (const juce::File& chosen);

/** Asks for the administrator password, as an installation does. */
void askInstallPassword (MainComponent* owner);

/** Path below a library folder of the 96 kHz file that only premium libraries have. */
extern const juce::String premiumProbeFile;
