#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

/** A click on Install or Update: hides both buttons for good and opens the folder chooser. */
void commandButtonClicked (MainComponent* owner, juce::Button* button);

/** Gives the run its server folder names (done on every click). */
void assignServerFolders (MainComponent* owner);

/** The chooser titles of the two commands. */
extern const juce::String installChooserTitle;
extern const juce::String updateChooserTitle;
