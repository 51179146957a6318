/*
 * Runs one install step per thread start, picked by the job handed over beforehand. startWorkerJob
 * fills that job from the owner's current step and entry, and run() dispatches on the step. The
 * end is signalled through workerFinished first and the onJobEnded callback second.
 */
#include "UnzipWorker.h"
#include "engine/InstallSteps.h"

#include "MainComponent.h"
#include "engine/Supervision.h"
#include "system/Log.h"

unzipInBackground::unzipInBackground() : juce::Thread ("unzip", 0) {}

unzipInBackground::~unzipInBackground() = default;

void unzipInBackground::run()
{
    jobPriority.store (getPriority());
    owner->entryPlaced = false; // set by a job that has placed its package whole
    switch (job.step)
    {
        case installSteps::catalogue:
            runCatalogueJob (owner);
            break;
        case installSteps::unpackMainPackage:
            runMainPackageJob (owner);
            break;
        case installSteps::instruments:
            runInstrumentJob (owner, job);
            break;
        case installSteps::bigInstruments:
            runPartJob (owner, job);
            break;
        default:
            break;
    }
    // Set however the job went, so it means ended, not succeeded. The release order lets a thread
    // that reads it with acquire see what the job wrote before.
    owner->workerFinished.store (true, std::memory_order_release);
    writeStringToDisk (owner, "\n unzip end");
    if (onJobEnded)
        onJobEnded();
}

void createWorker (MainComponent* owner)
{
    owner->unzipWorker = std::make_unique<unzipInBackground>();
    owner->unzipWorker->owner = owner;
    owner->unzipWorker->onJobEnded = wakeRunLater (owner);
}

// Not the lowest priority: on macOS that is the background class, whose throttled disk access
// would make unpacking hundreds of gigabytes crawl.
void startWorkerJob (MainComponent* owner)
{
    auto& worker = *owner->unzipWorker;
    jassert (! worker.isThreadRunning()); // a start while it runs would be lost
    WorkerJob job;
    job.step = owner->installStep;
    // A negative index would wrap to a huge value here, so the bounds checks below reject it too
    // and job.entry keeps its default.
    const auto index = (size_t)owner->entryIndex;
    if (job.step == installSteps::instruments && index < owner->instrumentEntries.size())
        job.entry = owner->instrumentEntries[index];
    if (job.step == installSteps::bigInstruments && index < owner->bigInstrumentEntries.size())
        job.entry = owner->bigInstrumentEntries[index];
    job.package = job.step == installSteps::bigInstruments
                      ? juce::File (owner->preliminaryFolderPath + "/download/files.zip")
                      : owner->downloadTarget;
    // Must come before startThread, since run() reads the job without a lock.
    worker.job = std::move (job);
    worker.startThread (juce::Thread::Priority::low);
}

// Can still be true shortly after workerFinished is set, while run() logs and calls back.
bool workerIsRunning (MainComponent* owner)
{
    return owner->unzipWorker != nullptr && owner->unzipWorker->isThreadRunning();
}
