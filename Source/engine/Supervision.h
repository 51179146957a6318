#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

#include "net/FetchAhead.h"

class MainComponent;

/** What the per-tick check finds in the current transfer, in the order the checks are made. */
enum class TransferCheck
{
    noTask,
    error,     // the task failed, or the server answered with an HTTP error status
    shortFile, // finished, but shorter than announced
    finished,  // complete, and taken into place under downloadTarget
    running
};

/** Checks the current transfer; a complete one is renamed to downloadTarget here, so a file
    appears under its final name only once the walk has seen it whole. */
TransferCheck checkTransfer (MainComponent* owner);

/** Starts the transfer of currentUrlText into downloadTarget (taking over one fetched ahead);
    sets the lengths when they are known. Never waits on the network. */
void startTransfer (MainComponent* owner);

/** Restarts the current transfer; it continues from the bytes already on disk when the
    server can send the rest of the same file. */
void reEstablishDownload (MainComponent* owner);

/** reEstablishDownload, then takes the new task's announced length, so that a restart after a
    failed start never judges the file by a stale length. */
void restartTransfer (MainComponent* owner);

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

/** The last unpacking job could not unpack the package of the current entry: true when
    retrying cannot mend it (a package damaged on the server, or one whose files cannot be
    written here); the entry is then logged and noted as missing. */
bool packageFailedForGood (MainComponent* owner, const juce::String& entryName);

/** The last unpacking job failed for lack of space: the user is told (once), and the package,
    which stays, is to be unpacked again after a slow wait. False when space was not the cause. */
bool unpackAgainOnceSpaceIsFreed (MainComponent* owner);

/** Restarts a transfer whose downloaded length has not grown for the stall limit. */
void checkSpeed (MainComponent* owner);

/** After the computer slept, every transfer in flight starts again at once where its file
    stopped: the connections the sleep cut would otherwise sit out the stall time first. */
void startTransfersAgainAfterSleep (MainComponent* owner);

/** Logs the HTTP status of a transfer the server refused, if it did. */
void logErrorStatus (MainComponent* owner);

/** Whole mebibytes downloaded so far by the current task (0 without one). */
juce::int64 downloadedMebibytes (MainComponent* owner);

/** The progress tail " M/NMB". */
juce::String progressTail (MainComponent* owner);

/** Shows or hides the no-connection overlay. */
void showNoConnectionOverlay (MainComponent* owner, bool show);

/** The part file beside `target` that a transfer of url writes until it is complete. */
juce::File partFileFor (const juce::File& target, const juce::String& url);

/** Keeps the next files of a phase transferring while the walk is at entryIndex. */
void fetchAheadInPhase (MainComponent* owner, int count, const FetchAhead::Plan& plan);

/** Once the walk's phase (of walkPhaseCount entries) has all its files under way, starts the
    first files of laterPhase on the connections it leaves free. */
void fetchAheadInLaterPhase (MainComponent* owner, int laterPhase, int walkPhaseCount, int count,
                             const FetchAhead::Plan& plan);

/** The interval to re-arm with: at once when the current transfer is already complete (there
    is nothing to wait for), else the given one. */
int intervalFor (MainComponent* owner, int waitingInterval);

/** The last unpacking job could not unpack its package whole: logs it, and fetches the same
    package again (the walk stays on its entry). */
void refetchBrokenPackage (MainComponent* owner, const juce::String& logText);

/** Tells the user once a run that the disk is full, when a transfer or an unpacking job found
    it so; the run goes on retrying, more slowly. True while the disk was found full. */
bool noteDiskFull (MainComponent* owner);

/** Tells the user the disk is full, once a run (the walk's own transfer, one fetched ahead, or
    an unpacking job found it so). */
void tellDiskIsFull (MainComponent* owner);

/** Runs the next tick now, if the run is waiting on its timer. Message thread. */
void wakeRun (MainComponent* owner);

/** What another thread calls when its work ends: the message thread then runs wakeRun, if the
    component still exists and `when` (if given) holds. Made on the message thread. */
std::function<void()> wakeRunLater (MainComponent* owner, std::function<bool (MainComponent*)> when = {});
