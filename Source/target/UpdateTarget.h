#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class MainComponent;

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
