#include "FolderSyncs.h"

#include "Platform.h"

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
    for (auto above = top.getParentDirectory(); above.isAChildOf (within) || above == within;
         above = above.getParentDirectory())
        add (above);
}

void FolderSyncs::syncAll()
{
    // Each folder's names written out, then one flush for each volume they are on.
    std::vector<std::pair<juce::int64, juce::File>> volumes;
    for (const auto& folder : folders)
    {
        syncFolderNames (folder);
        const auto volume = volumeOf (folder);
        if (std::none_of (volumes.begin(), volumes.end(), [&] (const auto& v) { return v.first == volume; }))
            volumes.emplace_back (volume, folder);
    }
    for (const auto& v : volumes)
        flushVolumeOf (v.second);
    folders.clear();
}
