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
// Placement into the library layout.

/** The sub-folders of an instrument folder, each with its leading slash: a part package's
    instrument has them moved aside into the preliminary folder while the part is fetched. */
extern const char* const instrumentSubFolders[8];

// Declared beside their definitions:
#include "Jobs.h"
#include "ListDownload.h"
#include "Placement.h"
