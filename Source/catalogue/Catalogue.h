#pragma once

#include <juce_core/juce_core.h>

#include "CatalogueEntry.h"

class MainComponent;

/** Reads the twelve instrument lists from the preliminary folder into instrumentEntries and
    bigInstrumentEntries, then deletes them. False after a failure, which has been shown. */
bool readFile5formats (MainComponent* owner);

/** Reads the six chunk lists into chunkEntries, then deletes them. */
bool readChunkformats (MainComponent* owner);

/** Why a catalogue entry must not reach the file system, or an empty text when it is safe:
    its path and name stay inside the library folder and its location exists. */
juce::String unsafeEntryReason (const file5formats& entry, bool isPart);

/** True when a catalogue text may be used as a relative path below a folder: not empty, not
    absolute, no ".." component. */
bool isSafeRelativePath (const juce::String& text);
