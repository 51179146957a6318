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
    for (const auto& folder : folders)
        syncFolderToDisk (folder);
    folders.clear();
}
