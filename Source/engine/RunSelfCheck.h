#pragma once

#include <juce_core/juce_core.h>

#include "catalogue/CatalogueEntry.h"

#include <functional>
#include <set>
#include <vector>

class MainComponent;

/** Before a run says it is done, it looks on the disk (names and sizes, no reads) for what each
    of its entries must have put in place: an instrument's own folders, each part's folder, each
    sound file. What is not there is fetched again in one more walk through the instruments,
    parts and sound files that passes over everything else; what is still not there after that
    walk is told as missing. Message thread. */
class RunSelfCheck
{
public:
    /** A new run: nothing is being fetched again. */
    void reset();

    /** The run walks again, for these entries only (keys from the key functions below). */
    void walkAgainFor (std::set<juce::String> keys);

    bool isWalkingAgain() const noexcept { return walkingAgain; }
    bool hasWalkedAgain() const noexcept { return walks > 0; }

    /** In a walk again: whether this entry is one it fetches. */
    bool fetchesAgain (const juce::String& key) const { return keys.count (key) > 0; }

    /** The walk again has come to the end of the run. */
    void walkEnded() { walkingAgain = false; }

    /** What a run owes: every entry of the catalogue it fetches (newer than the library, or
        listed to be fetched again, of this edition, on the server), whether this run or the one
        it continues placed it; what it has left out and told is not looked for. */
    struct Owed
    {
        const std::vector<file5formats>& instruments;
        const std::vector<file5formats>& parts;
        const std::vector<file5formats>& soundFiles;
        double versionOnDisk = 1.0;
        bool premium = false;
        std::set<juce::String> listedAgain;             // names the run fetches whatever their version
        std::function<bool (const juce::String&)> told; // left out and told already (by the walk's name)
    };

    struct Hole
    {
        juce::String key;
        juce::String name; // as the walk names the entry (the missing list's words come from it)
        juce::String path; // the instrument's folder, for an instrument
    };

    /** What the library being built in the folder lacks of what the run owes: an instrument
        whose folder holds no file but its sound files, a part whose folder holds none, a sound
        file not there or empty. Names and sizes only, nothing read. Any thread. */
    static std::vector<Hole> holesIn (const juce::File& preliminaryFolder, const Owed& owed);

    static juce::String instrumentKey (const juce::String& path, const juce::String& name);
    static juce::String partKey (const juce::String& path, const juce::String& type, const juce::String& index);
    static juce::String soundFileKey (const juce::String& path, const juce::String& name);

private:
    std::set<juce::String> keys;
    bool walkingAgain = false;
    int walks = 0;
};

/** Whether the walk passes over this entry because a walk again does not fetch it. */
bool passedOverInWalkAgain (MainComponent* owner, const juce::String& key);

/** The check at the end of a run. True when it found something missing and sent the run back
    to fetch it (the caller returns; the run ends again after that walk). False when everything
    is in place, or when the walk again did not bring it: then what is missing has been noted
    as missing, and the run ends incomplete. */
bool runSentBackForWhatIsMissing (MainComponent* owner);
