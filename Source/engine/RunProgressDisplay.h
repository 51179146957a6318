#pragma once

#include <juce_core/juce_core.h>

class MainComponent;
struct file5formats;

/** Counts the files the run fetches, once the catalogue is complete. */
void startRunProgress (MainComponent* owner);

/** The file in downloadTarget has arrived whole; or must be fetched again after all. */
void noteFileArrived (MainComponent* owner);

void noteFileTakenBack (MainComponent* owner);

/** Updates the progress line and bar (every tick of a run); hides them when a run ends. */
void showRunProgress (MainComponent* owner);

void hideRunProgress (MainComponent* owner);
