/*
 * Gathers folders in a list without repeats, then writes out their names and flushes their volumes
 * in one pass that leaves the list empty for the next batch.
 */
#include "FolderSyncs.h"

#include "DiskSync.h"

#include <algorithm>

void FolderSyncs::add (const juce::File& folder)
{
    if (std::find (folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back (folder);
}

void FolderSyncs::addTree (const juce::File& top, const juce::File& within)
{
    if (top.isDirectory() && ! top.isSymbolicLink())
    {
        add (top);
        for (const auto& folder :
             top.findChildFiles (juce::File::findDirectories, true, "*", juce::File::FollowSymlinks::no))
            add (folder);
    }
    // With top /a/b/c and within /a this adds /a/b, then /a, and stops at the root.
    for (auto above = top.getParentDirectory(); above.isAChildOf (within) || above == within;
         above = above.getParentDirectory())
        add (above);
}

void FolderSyncs::syncAll()
{
    // Each folder's names written out, then one flush for each volume they are on.
    VolumesToFlush volumes;
    // Flushed in a second pass: a flush during the first would miss the names of later folders on
    // the same volume.
    std::vector<juce::File> flushThrough;
    for (const auto& folder : folders)
    {
        syncFolderNames (folder);
        if (volumes.isFirstOn (folder))
            flushThrough.push_back (folder);
    }
    for (const auto& folder : flushThrough)
        VolumeFlushPoint (folder).flush();
    folders.clear();
}
