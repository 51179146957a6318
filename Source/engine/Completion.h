#pragma once

#include <juce_core/juce_core.h>

class MainComponent;

/** Ends a complete run: removes the log, gives the library folder its final name, reports. */
void solVarine_successfully_installed (MainComponent* owner);

/** Turns the four status lines into the final report. */
void solVarine_successful (MainComponent* owner, juce::String message, bool folderRenamed, bool showWhatRests);

/** What the library folder's name gets appended: "", " Premium"/" Standard", or the word alone
    for a path of 15 characters or fewer. */
juce::String editionSuffix (const juce::String& productFolderPath, bool premium);

extern const juce::String whatRestsText;

/** The list, beside a library folder, of the entries its last update could not fetch. */
juce::File missingListFor (const juce::String& libraryFolderPath);

/** The names on that list (none without one). */
juce::StringArray readMissingList (const juce::String& libraryFolderPath);
