#pragma once

#include <juce_core/juce_core.h>

class MainComponent;

/** The installer's own version tag. */
extern const juce::String installerVersion;

/** Start-up check, run last by the MainComponent constructor: fetches the Version file and
    either offers a retry or completes the start-up. */
void initializeMain1 (MainComponent* owner);

/** Callback of the no-connection alert: 1 retries, anything else quits. */
void MainNoInternetChosen (int result, MainComponent* owner);

/** Reads the six Version-file lines from versionStream and ends the start-up. */
void initializeMain2 (MainComponent* owner);

/** True when the server's installer tag is newer than ours (compared as decimal numbers). */
bool installerIsOutdated (const juce::String& newestTag);

/** "solVarineInstallerUpdaterSiliconMac" + tag. */
juce::String installerName (const juce::String& tag);

// Declared beside their definitions:
#include "SelfUpdate.h"
