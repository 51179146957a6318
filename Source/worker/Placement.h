#pragma once

#include <juce_core/juce_core.h>

class MainComponent;
struct file5formats;

/** Moves one sub-folder of the unpacked package of instrument e into its folder. */
void movetoInstrumentFolder (MainComponent* owner, const file5formats& e, juce::String subFolder);

/** Moves the contents of the unpacked package of part b into its part folder. */
void movetoAllFiles (MainComponent* owner, const file5formats& b);

/** Moves an item within the preliminary folder; never through a symbolic link on either side
    (logged and left). */
bool moveInPreliminaryFolder (MainComponent* owner, const juce::File& source, const juce::File& destination);

/** Moves the unpacked main package's items from P/solVarine2/solVarine2Arm64 into P, and
    syncs the folders they changed (see syncPlacedFolders). */
void placeMainPackageItems (MainComponent* owner);

/** Makes the names of an entry just placed (every folder of its tree, and those above it in
    the preliminary folder) reach the disk before the run records it as done. */
void syncPlacedFolders (MainComponent* owner, const juce::File& top);
