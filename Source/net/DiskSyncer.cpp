#include "DiskSyncer.h"

#include "system/DiskSync.h"
#include "system/FileHash.h"
#include "system/Platform.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <unistd.h>

namespace transferRun
{
void conclude (Transfer::State& s, bool complete, bool cancelled)
{
    s.complete.store (complete);
    s.error.store (! complete);
    s.syncing.store (false);
    s.finished.store (true);
    const std::lock_guard<std::mutex> guard (s.endedLock);
    if (! cancelled && ! s.ownerGone.load() && s.onEnded)
        s.onEnded();
}
} // namespace transferRun

DiskSyncer& DiskSyncer::instance()
{
    static auto* syncer = new DiskSyncer();
    return *syncer;
}

DiskSyncer::DiskSyncer()
{
    std::thread ([this] { run(); }).detach();
}

void DiskSyncer::add (std::shared_ptr<Transfer::State> s)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        queue.push_back (std::move (s));
    }
    wake.notify_one();
}

void DiskSyncer::run()
{
    for (;;)
    {
        std::vector<std::shared_ptr<Transfer::State>> group;
        {
            std::unique_lock<std::mutex> guard (lock);
            wake.wait (guard, [this] { return ! queue.empty(); });
            while (! queue.empty() && group.size() < maxGroup)
            {
                group.push_back (std::move (queue.front()));
                queue.pop_front();
            }
        }
        syncGroup (group);
    }
}

void DiskSyncer::syncGroup (const std::vector<std::shared_ptr<Transfer::State>>& group)
{
    // Each file's bytes go to the drive, then one flush of each volume makes the whole group
    // durable: a flush costs milliseconds, and files arrive faster than that. The descriptors
    // are duplicates of the ones that wrote the files: a write-back error since shows on them.
    std::vector<int> errors (group.size(), 0);
    VolumesToFlush volumes;
    std::vector<int> flushThrough;
    for (size_t i = 0; i < group.size(); ++i)
    {
        const int fd = group[i]->syncDescriptor;
        if (! syncFileData (fd))
            errors[i] = errno;
        else if (volumes.isFirstOn (fd))
            flushThrough.push_back (fd);
    }
    const bool flushed =
        std::all_of (flushThrough.begin(), flushThrough.end(), [] (int fd) { return flushVolume (fd); });
    if (! flushed)
    {
        // A flush reports an error anywhere on its volume, another program's file's too: each
        // file is synced on its own, and only those that fail have failed.
        for (size_t i = 0; i < group.size(); ++i)
            if (errors[i] == 0 && ! syncFileToDisk (group[i]->syncDescriptor))
                errors[i] = errno;
    }

    // The library's manifest keeps each file's hash: read back now, while its pages are still
    // in memory, on this thread rather than the transfers'.
    for (size_t i = 0; i < group.size(); ++i)
        if (auto& notes = group[i]->notes; errors[i] == 0 && notes != nullptr && notes->isNoting())
            if (const auto hash = hashOfFile (group[i]->part))
                notes->note (group[i]->part, *hash);

    for (size_t i = 0; i < group.size(); ++i)
    {
        auto& s = *group[i];
        if (errors[i] != 0)
        {
            s.diskFull.store (isOutOfSpace (errors[i]));
            s.cannotWrite.store (! isOutOfSpace (errors[i])); // fetching it again cannot mend that
            // Its bytes may never reach the disk: the next attempt starts over, never after them.
            s.resumeRefused.store (true);
        }
        ::close (s.syncDescriptor);
        s.syncDescriptor = -1;
        transferRun::conclude (s, errors[i] == 0, false);
    }
}
