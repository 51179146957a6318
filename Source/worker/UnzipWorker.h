#pragma once

#include <juce_core/juce_core.h>

#include "catalogue/CatalogueEntry.h"

#include <atomic>
#include <functional>

class MainComponent;

/** What one job works on, copied when it is handed to the thread: the walk may move on to the
    next entry (and its package) while the job still runs. */
struct WorkerJob
{
    int step = -1;      // the installStep it was started at
    file5formats entry; // the instrument or part (steps 4 and 5)
    juce::File package; // the package it unpacks (steps 3, 4 and 5)
};

/** The run's background thread. Each start performs one job, chosen by installStep when it is
    started: 0 catalogue lists, 3 main package, 4 one instrument package, 5 one part of a big
    instrument; any other step does nothing. The last shared write of every job is
    workerFinished = true (release); the timer reads the job's results only after seeing it. */
class unzipInBackground final : public juce::Thread
{
public:
    unzipInBackground();
    ~unzipInBackground() override;
    void run() override;
    /** The priority the last job ran at (JUCE lets only the thread itself ask). */
    std::atomic<juce::Thread::Priority> jobPriority{ juce::Thread::Priority::normal };

    MainComponent* owner = nullptr;
    /** Set on the message thread before the thread starts; read by the job only. */
    WorkerJob job;
    /** The run's next tick follows the end of a job at once; set on the message thread. */
    std::function<void()> onJobEnded;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (unzipInBackground)
};

/** Creates the run's worker object for the component; does not start it. */
void createWorker (MainComponent* owner);

/** Starts the worker's next job at low priority, with its own copy of the entry at entryIndex
    and of its package; the caller has set what the job reads. Never while a job runs. */
void startWorkerJob (MainComponent* owner);

/** True while the worker's thread runs. */
bool workerIsRunning (MainComponent* owner);

//==============================================================================
// The jobs, run on the worker thread.
void runCatalogueJob (MainComponent* owner);
void runMainPackageJob (MainComponent* owner);
void runInstrumentJob (MainComponent* owner, const WorkerJob& job);
void runPartJob (MainComponent* owner, const WorkerJob& job);

/** Unpacks a package into a folder (see ArchiveReader.h), logging what it left out. A package
    that cannot be unpacked whole sets packageBroken: the run fetches it again. */
bool unpackPackage (MainComponent* owner, const juce::File& package, const juce::File& folder);

//==============================================================================
// Placement into the library layout.

/** The sub-folders of an instrument folder, each with its leading slash: a part package's
    instrument has them moved aside into the preliminary folder while the part is fetched. */
extern const char* const instrumentSubFolders[8];

/** Moves one sub-folder of the unpacked package of instrument e into its folder. */
void movetoInstrumentFolder (MainComponent* owner, const file5formats& e, juce::String subFolder);

/** Moves the contents of the unpacked package of part b into its part folder. */
void movetoAllFiles (MainComponent* owner, const file5formats& b);

/** Moves an item within the preliminary folder; never through a symbolic link on either side
    (logged and left). */
bool moveInPreliminaryFolder (MainComponent* owner, const juce::File& source, const juce::File& destination);

/** Moves the unpacked main package's items from P/solVarine2/solVarine2Arm64 into P, and
    syncs the folders they changed (see syncPlacedFolders). */
void placeMainPackageItems (MainComponent* owner);

/** Makes the names of an entry just placed (every folder of its tree, and those above it in
    the preliminary folder) reach the disk before the run records it as done. */
void syncPlacedFolders (MainComponent* owner, const juce::File& top);

//==============================================================================
// Synchronous list download.

/** Probes the server with the Version file, then opens the stream on url into versionStream.
    When the server answered with a refusal that asking again cannot change (see
    refusesTheFile), refusedWith receives its status (else 0). */
bool createInternetStream (MainComponent* owner, juce::String url, int* refusedWith = nullptr);

/** The server's lists cannot be used, and asking again will not change that (why says so, in
    the user's words): the run stops. A new installation takes its folder away (it holds nothing
    but lists); a continued one, or an update (whose program items are gone already), keeps its
    folder and record, to be continued later. The worker thread. */
void stopWithoutCatalogue (MainComponent* owner, const juce::String& why);

class ListsAhead;

/** The URL of a catalogue list at the location the Version file selects. */
juce::String listUrl (MainComponent* owner, const juce::String& listName);

/** Fetches one catalogue list into the preliminary folder (taking it from `ahead` when it
    arrived there whole); retries until it opens or the worker is asked to stop. False after
    a failure, which has been reported. */
bool download (MainComponent* owner, juce::String listName, ListsAhead* ahead = nullptr);
