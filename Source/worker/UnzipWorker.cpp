#include "UnzipWorker.h"

#include "MainComponent.h"
#include "engine/Supervision.h"
#include "system/Log.h"

unzipInBackground::unzipInBackground() : juce::Thread ("unzip", 0) {}

unzipInBackground::~unzipInBackground() = default;

void unzipInBackground::run()
{
    jobPriority.store (getPriority());
    owner->entryPlaced = false; // set by a job that has placed its package whole
    switch (owner->installStep)
    {
        case 0:
            runCatalogueJob (owner);
            break;
        case 3:
            runMainPackageJob (owner);
            break;
        case 4:
            runInstrumentJob (owner);
            break;
        case 5:
            runPartJob (owner);
            break;
        default:
            break;
    }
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
void startWorkerJob (MainComponent* owner) { owner->unzipWorker->startThread (juce::Thread::Priority::low); }

bool workerIsRunning (MainComponent* owner)
{
    return owner->unzipWorker != nullptr && owner->unzipWorker->isThreadRunning();
}
