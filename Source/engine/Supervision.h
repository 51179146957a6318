#pragma once

#include <juce_core/juce_core.h>

class MainComponent;

/** What the per-tick check finds in the current transfer, in the order the checks are made. */
enum class TransferCheck
{
    noTask,
    error,     // the task failed, or the server answered with an HTTP error status
    shortFile, // finished, but shorter than announced
    finished,
    running
};

TransferCheck checkTransfer (MainComponent* owner);

/** Starts the transfer of currentUrlText into downloadTarget; sets the lengths when it started. */
void startTransfer (MainComponent* owner);

/** Restarts the current transfer from scratch. */
void reEstablishDownload (MainComponent* owner);

/** reEstablishDownload, then takes the new task's announced length, so that a restart after a
    failed start never judges the file by a stale length. */
void restartTransfer (MainComponent* owner);

/** Restarts a transfer whose downloaded length has not grown for the stall limit. */
void checkSpeed (MainComponent* owner);

/** Logs the HTTP status of a transfer the server refused, if it did. */
void logErrorStatus (MainComponent* owner);

/** Whole mebibytes downloaded so far by the current task (0 without one). */
juce::int64 downloadedMebibytes (MainComponent* owner);

/** The progress tail " M/NMB". */
juce::String progressTail (MainComponent* owner);

/** Shows or hides the no-connection overlay. */
void showNoConnectionOverlay (MainComponent* owner, bool show);
