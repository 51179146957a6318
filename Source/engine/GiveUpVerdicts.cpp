/*
 * Turns a failed transfer or unpacking into a verdict: try again after a wait, or leave the entry
 * out for good. The step functions call these from their ticks, and true from a give-up check
 * means the entry is already logged, noted as missing and its part file deleted, so the caller
 * only moves on. The verdicts share the component's current URL, download task and package flags.
 */
#include "GiveUpVerdicts.h"

#include "MainComponent.h"
#include "DiskFull.h"
#include "catalogue/LibraryLayout.h"
#include "engine/RunRecording.h"
#include "net/ServerRequests.h"
#include "system/Log.h"

namespace
{
/** What the user knows an entry as: its kind and instrument, found in the catalogue by the name
    the run gives it. */
MissingEntries::Entry describedEntry (MainComponent* owner, const juce::String& entryName)
{
    MissingEntries::Entry entry{ MissingEntries::Kind::program, entryName, {}, {} };
    if (entryName == libraryLayout::mainPackageName)
        return entry;
    for (const auto& e : owner->instrumentEntries)
        if (e.name == entryName)
            return { MissingEntries::Kind::instrument, entryName, e.name, {} };
    // A part is matched by its composed name: name "Harp", type "a" and index "2" match
    // "Harp.a-2", and the entry is then shown as "Harp" with "a 2".
    for (const auto& e : owner->bigInstrumentEntries)
        if (e.name + "." + e.partType + "-" + e.partIndex == entryName)
            return { MissingEntries::Kind::part, entryName, e.name, e.partType + " " + e.partIndex };
    entry.kind = MissingEntries::Kind::soundFile;
    // The last folder of the path names the instrument: "x/Harp" gives "Harp". With no match it
    // stays empty.
    for (const auto& e : owner->chunkEntries)
        if (e.name == entryName)
            entry.instrument = e.path.fromLastOccurrenceOf ("/", false, false);
    return entry;
}

void leaveOut (MainComponent* owner, const juce::String& entryName, const juce::String& reason)
{
    noteMissing (owner, entryName, "(" + reason + ") " + owner->currentUrlText);
    // The path is taken while the task still exists, and the task goes before its file is deleted.
    const auto part = owner->downloadTask != nullptr ? owner->downloadTask->partFile() : juce::File();
    owner->downloadTask.reset();
    part.deleteFile();
    owner->nextAttemptWaitMs = -1;
}
} // namespace

void noteMissing (MainComponent* owner, const juce::String& entryName, const juce::String& detail)
{
    writeStringToDisk (owner, "\nleft out: " + entryName + " " + detail);
    owner->missingEntries.add (describedEntry (owner, entryName));
}

bool transferFailedForGood (MainComponent* owner, const juce::String& entryName)
{
    if (owner->downloadTask == nullptr)
        return false;
    const auto next = owner->entryFailures.afterTransferFailure (owner->currentUrlText, *owner->downloadTask);
    if (next.leaveOut)
    {
        leaveOut (owner, entryName, next.reason);
        return true;
    }
    owner->nextAttemptWaitMs = next.waitMs;
    return false;
}

bool leftOutForItsHost (MainComponent* owner, const juce::String& entryName)
{
    if (! owner->entryFailures.hostLeadsNowhere (owner->currentUrlText))
        return false;
    leaveOut (owner, entryName, EntryFailures::nowhereReason);
    return true;
}

bool unpackAgainOnceSpaceIsFreed (MainComponent* owner)
{
    if (! owner->diskFullSeen)
        return false;
    noteDiskFull (owner);
    writeStringToDisk (owner, "\nunpack waits for space " + owner->downloadTarget.getFullPathName());
    owner->packageBroken = false;
    // With both flags cleared the next tick sees no ended job, finds the transfer finished and
    // starts unpacking again.
    owner->workerFinished.store (false);
    return true;
}

bool packageFailedForGood (MainComponent* owner, const juce::String& entryName)
{
    EntryFailures::Next next;
    if (owner->diskFullSeen)
        return false; // not the package's fault: the restart comes slowly (noteDiskFull)
    if (owner->packageUnwritable)
        next = { true, 0, "cannot be written here" };
    else if (owner->downloadTask != nullptr)
    {
        const auto identity = owner->downloadTask->diskIdentity();
        next =
            owner->entryFailures.afterBrokenPackage (owner->currentUrlText, identity.totalLength, identity.validator);
    }
    // Cleared whatever the verdict, so that it cannot condemn a later package.
    owner->packageUnwritable = false;
    if (! next.leaveOut)
    {
        // packageBroken stays set here; the caller goes on to fetch the package again.
        owner->nextAttemptWaitMs = next.waitMs;
        return false;
    }
    owner->packageBroken = false;
    leaveOut (owner, entryName, next.reason);
    return true;
}
