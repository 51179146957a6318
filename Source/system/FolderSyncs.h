#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Folders whose names have changed (files renamed, moved or unpacked into them), synced to the
    disk together once the changes are made: many changes share one sync of a folder. One owner
    thread at a time. */
class FolderSyncs
{
public:
    void add (const juce::File& folder);

    /** `top` with every folder inside it (never through a symbolic link), and each folder
        above it up to and including `within`: what a tree placed into `within` changed. */
    void addTree (const juce::File& top, const juce::File& within);

    bool isEmpty() const noexcept { return folders.empty(); }

    /** Writes out each folder's names once, then flushes each volume they are on once (see
        syncFolderNames, flushVolume), and forgets them. Failures are not told: a folder whose
        names did not reach the disk costs its files a fetch again after a power cut. Any thread: may wait on
        the disk for a while. */
    void syncAll();

private:
    std::vector<juce::File> folders;
};
