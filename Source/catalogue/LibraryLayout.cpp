/*
 * Derives paths and verdicts from one record's fields alone; longer paths build on
 * instrumentFolderOf, so changing it moves sounds and parts too.
 */
#include "LibraryLayout.h"

namespace libraryLayout
{
juce::String instrumentFolderOf (const file5formats& e) { return juce::String (groupsFolder) + "/" + e.path; }

juce::String soundsFolderOf (const file5formats& e) { return instrumentFolderOf (e) + "/sounds"; }

juce::String soundFilePathOf (const file5formats& e) { return soundsFolderOf (e) + "/" + e.name; }

juce::String partFolderOf (const file5formats& e) { return instrumentFolderOf (e) + "/" + e.partType; }

// Name Oboe, type rr and index 3 give Oboe.rr-3.
juce::String partName (const file5formats& e) { return e.name + "." + e.partType + "-" + e.partIndex; }

bool isPremiumOnly (const file5formats& e) { return e.name.contains ("96kHz"); }

// Meaningful for chunks only: in a part's record partType is a sub-folder.
bool isOnTheServer (const file5formats& e) { return e.partType.contains ("true"); }

// Strict: 2.0 is not newer than 2.0.
bool isNewerThan (const file5formats& e, double libraryVersion) { return e.lastChanged > libraryVersion; }

bool soundFileBelongsTo (const file5formats& e, bool premium)
{
    return isOnTheServer (e) && (premium || ! isPremiumOnly (e));
}
} // namespace libraryLayout
