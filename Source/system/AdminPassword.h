#pragma once

#include <juce_core/juce_core.h>

class MainComponent;

/** Shows the administrator password prompt and returns at once; the answer arrives in
    PasswordChosen. */
void askUserPassword (MainComponent* owner, juce::String text);

/** The prompt's callback: 1 proves the password and removes the outdated plug-ins. */
void PasswordChosen (int result, MainComponent* owner);

/** Removes a folder tree (or file) with administrator rights; the password goes to sudo's
    standard input only. */
void sudoRemoveFolder (juce::String path, juce::String password);

/** Removes a file with administrator rights; a missing file is not an error. */
void sudoRemoveFile (juce::String path, juce::String password);

/** The hidden folder whose creation proves the password. */
juce::String passwordProbeDirectory();
