#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include "net/FetchAhead.h"

class MainComponent;

// The walk's own transfer, from its start to its end: started (taking over one fetched ahead), checked each tick,
// restarted from what is on the disk.

/** What the per-tick check finds in the current transfer, in the order the checks are made. */
enum class TransferCheck
{
    noTask,
    error,     // the task failed, or the server answered with an HTTP error status
    shortFile, // finished, but shorter than announced
    finished,  // complete, and taken into place under downloadTarget
    running
};

/** The stall watch starts over: nothing delivered yet, from now. */
void resetStallWatch (MainComponent* owner);

/** The part file beside `target` that a transfer of url writes until it is complete. */
juce::File partFileFor (const juce::File& target, const juce::String& url);

/** Checks the current transfer; a complete one is renamed to downloadTarget here, so a file
    appears under its final name only once the walk has seen it whole. */
TransferCheck checkTransfer (MainComponent* owner);

/** Starts the transfer of currentUrlText into downloadTarget (taking over one fetched ahead);
    sets the lengths when they are known. Never waits on the network. */
void startTransfer (MainComponent* owner);

/** Starts the walk's transfer again from where a pause stopped it (no attempt is counted). */
void continueTransferFrom (MainComponent* owner, ResumePoint from);

/** Restarts the current transfer; it continues from the bytes already on disk when the
    server can send the rest of the same file. */
void reEstablishDownload (MainComponent* owner);

/** reEstablishDownload, then takes the new task's announced length, so that a restart after a
    failed start never judges the file by a stale length. */
void restartTransfer (MainComponent* owner);

/** The last unpacking job could not unpack its package whole: logs it, and fetches the same
    package again (the walk stays on its entry). */
void refetchBrokenPackage (MainComponent* owner, const juce::String& logText);
