#pragma once

#include <juce_core/juce_core.h>

class MainComponent;

/** Appends a text to the installation log, handed to the system at once (never waiting for
    the disk); dropped while no log is open.
    Callable from the message thread and the worker thread. */
void writeStringToDisk (MainComponent* owner, juce::String text);

/** Opens (or continues) the log of the run in the preliminary folder. */
void openInstallationLog (MainComponent* owner);
