#include "RunSelfCheck.h"
#include "catalogue/LibraryLayout.h"

#include "MainComponent.h"
#include "Settings.h"
#include "StateMachine.h"
#include "Supervision.h"
#include "system/FileHash.h"
#include "system/Log.h"

#include <map>
#include <vector>

void RunSelfCheck::reset()
{
    keys.clear();
    walkingAgain = false;
    walks = 0;
}

void RunSelfCheck::walkAgainFor (std::set<juce::String> entries)
{
    keys = std::move (entries);
    walkingAgain = true;
    ++walks;
}

// Catalogue fields never hold a line break (the lists are read line by line): it joins them
// without ambiguity, and the first field keeps the kinds apart.
juce::String RunSelfCheck::instrumentKey (const juce::String& path, const juce::String& name)
{
    return "instrument\n" + path + "\n" + name;
}

juce::String RunSelfCheck::partKey (const juce::String& path, const juce::String& type, const juce::String& index)
{
    return "part\n" + path + "\n" + type + "\n" + index;
}

juce::String RunSelfCheck::soundFileKey (const juce::String& path, const juce::String& name)
{
    return "sound\n" + path + "\n" + name;
}

bool passedOverInWalkAgain (MainComponent* owner, const juce::String& key)
{
    return owner->selfCheck.isWalkingAgain() && ! owner->selfCheck.fetchesAgain (key);
}

namespace
{
/** A folder with a file somewhere inside it, outside the folders named. */
bool holdsAFileOutside (const juce::File& folder, const std::set<juce::String>& otherFolders)
{
    if (! folder.isDirectory())
        return false;
    for (const auto& child : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto item = child.getFile();
        if (otherFolders.count (item.getFileName()) > 0)
            continue;
        if (! child.isDirectory())
            return true;
        if (juce::RangedDirectoryIterator (item, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no) !=
            juce::RangedDirectoryIterator())
            return true;
    }
    return false;
}
} // namespace

std::vector<RunSelfCheck::Hole> RunSelfCheck::holesIn (const juce::File& preliminaryFolder, const Owed& owed)
{
    const auto groups = preliminaryFolder.getChildFile ("data/groups");
    const auto isOwed = [&owed] (const file5formats& e, const juce::String& name)
    {
        return (libraryLayout::isNewerThan (e, owed.versionOnDisk) || owed.listedAgain.count (e.name) > 0) &&
               ! (owed.told && owed.told (name));
    };
    std::vector<Hole> holes;
    for (const auto& e : owed.instruments)
    {
        // Its own folders, not the sound files (they come one by one). A part fills a folder
        // the instrument's own package fills too (its sampler, say): a file there counts.
        if (isOwed (e, e.name) && ! holdsAFileOutside (groups.getChildFile (e.path), { "sounds" }))
            holes.push_back ({ instrumentKey (e.path, e.name), e.name, e.path });
    }
    for (const auto& b : owed.parts)
    {
        const auto name = libraryLayout::partName (b);
        if (isOwed (b, name) && ! holdsAFileOutside (groups.getChildFile (b.path + "/" + b.partType), {}))
            holes.push_back ({ partKey (b.path, b.partType, b.partIndex), name, {} });
    }
    for (const auto& e : owed.soundFiles)
    {
        if (! isOwed (e, e.name) || ! libraryLayout::soundFileBelongsTo (e, owed.premium))
            continue;
        const auto stamp = stampOf (preliminaryFolder.getChildFile (libraryLayout::soundFilePathOf (e)));
        if (! stamp.exists || stamp.size == 0)
            holes.push_back ({ soundFileKey (e.path, e.name), e.name, {} });
    }
    return holes;
}

namespace
{
std::vector<RunSelfCheck::Hole> holesInTheRun (MainComponent* owner)
{
    const RunSelfCheck::Owed owed{
        owner->instrumentEntries,
        owner->bigInstrumentEntries,
        owner->chunkEntries,
        owner->versionOnDisk,
        owner->premiumInstallation,
        { owner->entriesToFetchAgain.names().begin(), owner->entriesToFetchAgain.names().end() },
        [owner] (const juce::String& name) { return owner->missingEntries.contains (name); }
    };
    return RunSelfCheck::holesIn (juce::File (owner->preliminaryFolderPath), owed);
}
} // namespace

bool runSentBackForWhatIsMissing (MainComponent* owner)
{
    owner->selfCheck.walkEnded();
    if (settings().runEnding)
        settings().runEnding (juce::File (owner->preliminaryFolderPath));
    const auto holes = holesInTheRun (owner);
    writeStringToDisk (owner, "\nchecked what the run placed: " + juce::String ((int)holes.size()) + " missing");
    if (holes.empty())
        return false;

    if (owner->selfCheck.hasWalkedAgain())
    {
        // Fetched again and still not there: told, never passed over in silence.
        for (const auto& hole : holes)
            noteMissing (owner, hole.name, "(not in place after the run)");
        return false;
    }

    std::set<juce::String> keys;
    for (const auto& hole : holes)
    {
        writeStringToDisk (owner, "\nnot in place, fetched again: " + hole.name);
        keys.insert (hole.key);
        // Building an instrument's folder anew clears its parts: they come again with it (but
        // for one already told missing, which stays so).
        if (hole.path.isNotEmpty())
            for (const auto& b : owner->bigInstrumentEntries)
                if (b.path == hole.path &&
                    ! owner->missingEntries.contains (b.name + "." + b.partType + "-" + b.partIndex))
                    keys.insert (RunSelfCheck::partKey (b.path, b.partType, b.partIndex));
    }
    owner->selfCheck.walkAgainFor (std::move (keys));
    owner->fetchAhead.clear();
    // The walk deletes what its last target names as it moves on: here, the last sound file.
    owner->downloadTarget = juce::File();
    goToInstruments (owner);
    owner->startTimer (0);
    return true;
}
