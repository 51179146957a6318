#pragma once

#include <juce_core/juce_core.h>

#include "CatalogueEntry.h"

// The library's rules, in one place: where each kind of file lives in a library folder, what
// an entry is known by, which entries a run owes. The steps, the repair, the run's own check,
// the record and the jobs all ask here.

namespace libraryLayout
{
/** The main package (the player, documents and tools), as the missing-files list names it. */
inline constexpr const char* mainPackageName = "solVarine2Arm64.zip";

/** The run's log, in the preliminary folder while the run goes on. */
inline constexpr const char* logFileName = "InstallationLogFile.txt";

/** The folder that holds every instrument's folder, relative to the library. */
inline constexpr const char* groupsFolder = "data/groups";

/** An instrument's folder, relative to the library. */
juce::String instrumentFolderOf (const file5formats& e);

/** The folder of an instrument's sound files, relative to the library. */
juce::String soundsFolderOf (const file5formats& e);

/** A sound file, relative to the library. */
juce::String soundFilePathOf (const file5formats& e);

/** A part's folder (its type's sub-folder of the instrument), relative to the library. */
juce::String partFolderOf (const file5formats& e);

/** What a part is known by in the missing-files list, the report and the failures:
    "<instrument>.<type>-<index>". */
juce::String partName (const file5formats& e);

/** Premium material (its name says 96kHz): a standard installation has none of it. */
bool isPremiumOnly (const file5formats& e);

/** Whether the server has the sound file (its exist text says "true"). */
bool isOnTheServer (const file5formats& e);

/** Whether the entry changed after the library's version: an update fetches it. */
bool isNewerThan (const file5formats& e, double libraryVersion);

/** Whether a library of this edition holds the sound file at all: on the server, and of its
    edition. */
bool soundFileBelongsTo (const file5formats& e, bool premium);
} // namespace libraryLayout
