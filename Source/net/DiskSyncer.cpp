#include "DiskSyncer.h"

#include "system/Platform.h"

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
        std::shared_ptr<Transfer::State> s;
        {
            std::unique_lock<std::mutex> guard (lock);
            wake.wait (guard, [this] { return ! queue.empty(); });
            s = std::move (queue.front());
            queue.pop_front();
        }
        // The descriptor is a duplicate of the one that wrote the file: a write-back error
        // since is reported on it.
        bool synced = syncFileToDisk (s->syncDescriptor);
        if (! synced && (errno == EINVAL || errno == ENOTSUP || errno == ENOSYS))
            synced = true; // a volume that cannot sync: nothing more can be done
        if (! synced)
        {
            s->diskFull.store (isOutOfSpace (errno));
            s->cannotWrite.store (! isOutOfSpace (errno)); // fetching it again cannot mend that
            // Its bytes may never reach the disk: the next attempt starts over, never after them.
            s->resumeRefused.store (true);
        }
        ::close (s->syncDescriptor);
        s->syncDescriptor = -1;
        transferRun::conclude (*s, synced, false);
    }
}
