#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include "net/FetchAhead.h"

class MainComponent;

// When a file is given up for good, and how it is told.

/** Notes an entry the run could not get: logged ("left out: <name> <detail>") and shown at the
    end. */
void noteMissing (MainComponent* owner, const juce::String& entryName, const juce::String& detail);

/** The current transfer has failed: true when retrying cannot mend it (the entry is then logged
    and noted as missing, and its part file goes); otherwise its restart waits its back-off. */
bool transferFailedForGood (MainComponent* owner, const juce::String& entryName);

/** Before the transfer of an entry starts: true when its host's name has not existed for a while
    (EntryFailures::hostLeadsNowhere), and the entry is left out as transferFailedForGood leaves
    one out, without asking for it. */
bool leftOutForItsHost (MainComponent* owner, const juce::String& entryName);

/** The last unpacking job failed for lack of space: the user is told (once), and the package,
    which stays, is to be unpacked again after a slow wait. False when space was not the cause. */
bool unpackAgainOnceSpaceIsFreed (MainComponent* owner);

/** The last unpacking job could not unpack the package of the current entry: true when
    retrying cannot mend it (a package damaged on the server, or one whose files cannot be
    written here); the entry is then logged and noted as missing. */
bool packageFailedForGood (MainComponent* owner, const juce::String& entryName);
