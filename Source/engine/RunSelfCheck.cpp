#include "RunSelfCheck.h"

#include "MainComponent.h"
#include "Settings.h"
#include "StateMachine.h"
#include "Supervision.h"
#include "system/FileHash.h"
#include "system/Log.h"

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
struct Hole
{
    juce::String key;
    juce::String name; // as the walk names the entry (the missing list's words come from it)
    juce::String path; // the instrument's folder, for an instrument
};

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

/** What the run owed and the disk lacks: every entry it fetches (newer than the library, or
    listed to be fetched again, of this edition, on the server), whether this run or the one it
    continues placed it; what it already left out and told is not looked for again. */
std::vector<Hole> holesInTheRun (MainComponent* owner)
{
    const juce::File groups (owner->preliminaryFolderPath + "/data/groups");
    const std::set<juce::String> listed (owner->entriesToFetchAgain.begin(), owner->entriesToFetchAgain.end());
    const auto owed = [&] (const file5formats& e, const juce::String& name)
    { return (e.lastChanged > owner->versionOnDisk || listed.count (e.name) > 0) && ! owner->missingEntries.contains (name); };

    std::vector<Hole> holes;
    for (const auto& e : owner->instrumentEntries)
    {
        // Its own folders: not the sound files (they come one by one) nor its parts' folders.
        std::set<juce::String> notItsPackage{ "sounds" };
        for (const auto& b : owner->bigInstrumentEntries)
            if (b.path == e.path)
                notItsPackage.insert (b.partType);
        if (owed (e, e.name) && ! holdsAFileOutside (groups.getChildFile (e.path), notItsPackage))
            holes.push_back ({ RunSelfCheck::instrumentKey (e.path, e.name), e.name, e.path });
    }
    for (const auto& b : owner->bigInstrumentEntries)
    {
        const auto name = b.name + "." + b.partType + "-" + b.partIndex;
        if (owed (b, name) && ! holdsAFileOutside (groups.getChildFile (b.path + "/" + b.partType), {}))
            holes.push_back ({ RunSelfCheck::partKey (b.path, b.partType, b.partIndex), name, {} });
    }
    for (const auto& e : owner->chunkEntries)
    {
        const bool ofThisEdition = owner->premiumInstallation || ! e.name.contains ("96kHz");
        if (! owed (e, e.name) || ! e.partType.contains ("true") || ! ofThisEdition)
            continue;
        const auto stamp = stampOf (groups.getChildFile (e.path + "/sounds/" + e.name));
        if (! stamp.exists || stamp.size == 0)
            holes.push_back ({ RunSelfCheck::soundFileKey (e.path, e.name), e.name, {} });
    }
    return holes;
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
        // Building an instrument's folder anew clears its parts: they come again with it.
        if (hole.path.isNotEmpty())
            for (const auto& b : owner->bigInstrumentEntries)
                if (b.path == hole.path)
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
