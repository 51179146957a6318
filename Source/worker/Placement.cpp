#include "Placement.h"

#include "MainComponent.h"
#include "ArchiveReader.h"
#include "UnzipWorker.h"
#include "system/CreatedFiles.h"
#include "system/FolderSyncs.h"
#include "system/Log.h"

namespace
{
/** A missing source ends the attempts at once; a source that will not move is tried a few
    times, because a just-unpacked tree can be briefly busy. */
constexpr int maxMoveAttempts = 3;

/** Whether an item can be moved or merged without following a symbolic link: the folders above
    source and destination are inside the preliminary folder and no link, and the destination is
    no link. A source that is a link itself is moved as it is (a rename does not follow it). */
bool movableWithoutLinks (MainComponent* owner, const juce::File& within, const juce::File& source,
                          const juce::File& destination)
{
    if (isInsideWithoutLinks (within, source.getParentDirectory()) &&
        isInsideWithoutLinks (within, destination.getParentDirectory()) && ! destination.isSymbolicLink())
        return true;
    if (source.exists() || source.isSymbolicLink())
        writeStringToDisk (owner, "\nnot moved (symbolic link) " + source.getFullPathName());
    return false;
}

bool moveWithoutLinks (MainComponent* owner, const juce::File& within, const juce::File& source,
                       const juce::File& destination)
{
    return movableWithoutLinks (owner, within, source, destination) && source.moveFileTo (destination);
}

/** Moves an item to its destination; a folder whose destination is a folder already is merged
    into it, so that a newer part package updates what is inside instead of being dropped. Never
    merged into or out of a symbolic link: nothing is moved from or written through a link that
    may point out of the preliminary folder. */
void moveMerging (MainComponent* owner, const juce::File& within, const juce::File& source,
                  const juce::File& destination)
{
    if (! movableWithoutLinks (owner, within, source, destination))
        return;
    if (! source.isSymbolicLink() && source.isDirectory() && destination.isDirectory() &&
        ! source.moveFileTo (destination))
    {
        for (auto& child :
             source.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            moveMerging (owner, within, child, destination.getChildFile (child.getFileName()));
        return;
    }
    source.moveFileTo (destination);
}
} // namespace

bool moveInPreliminaryFolder (MainComponent* owner, const juce::File& source, const juce::File& destination)
{
    return moveWithoutLinks (owner, juce::File (owner->preliminaryFolderPath), source, destination);
}

void placeMainPackageItems (MainComponent* owner)
{
    const auto p = owner->preliminaryFolderPath;
    const auto from = p + "/solVarine2/solVarine2Arm64";
    const auto move = [&] (const char* item)
    { moveWithoutLinks (owner, juce::File (p), juce::File (from + item), juce::File (p + item)); };

    for (auto* item : { "/#read me.pdf", "/algorithmic orchestration", "/changes.rtf", "/solVarine learn.htm",
                        "/solVarine Version.rtf" })
        move (item);

    if (! juce::File (p + "/data").isDirectory())
        juce::File (p + "/data").createDirectory();

    for (auto* item :
         { "/data/common_data", "/data/graphics", "/data/html", "/docs", "/Klangor_maxmsp", "/Scorewright_maxmsp",
           "/Klangor_standalone", "/Scorewright_standalone", "/install Klangor plugins.dmg" })
        move (item);

    FolderSyncs placed;
    for (auto* item : { "/algorithmic orchestration", "/data/common_data", "/data/graphics", "/data/html", "/docs",
                        "/Klangor_maxmsp", "/Scorewright_maxmsp", "/Klangor_standalone", "/Scorewright_standalone",
                        "/install Klangor plugins.dmg" })
        placed.addTree (juce::File (p + item), juce::File (p));
    placed.syncAll();
}

void syncPlacedFolders (MainComponent* owner, const juce::File& top)
{
    FolderSyncs placed;
    placed.addTree (top, juce::File (owner->preliminaryFolderPath));
    placed.syncAll();
}

void movetoInstrumentFolder (MainComponent* owner, const file5formats& e, juce::String subFolder)
{
    const auto p = owner->preliminaryFolderPath;
    const juce::File destination (p + "/data/groups/" + e.path + "/" + subFolder);
    const juce::File source (p + "/Volumes/c/" + e.name + "/" + subFolder);

    for (int attempt = 0; attempt < maxMoveAttempts && ! destination.exists(); ++attempt)
    {
        writeStringToDisk (owner, "\nmovetoInstrumentFolder " + e.name + "/" + subFolder);
        if (! source.exists())
            break;
        if (! moveWithoutLinks (owner, juce::File (p), source, destination))
            juce::Thread::sleep (20);
    }
}

void movetoAllFiles (MainComponent* owner, const file5formats& b)
{
    const auto p = owner->preliminaryFolderPath;
    const juce::File source (p + "/download/Volumes/c/" + b.partType + b.partIndex);
    const auto destination = p + "/data/groups/" + b.path + "/" + b.partType + "/";

    for (auto& child : source.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        moveMerging (owner, juce::File (p), child, juce::File (destination + child.getFileName()));
}
