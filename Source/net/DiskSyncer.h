#pragma once

#include "TransferState.h"

#include <deque>
#include <vector>

/** A whole file counts as complete only once its bytes are on the disk, so that no record line
    outlives them after a power cut. The syncs run on a thread of their own, so that the
    transfer threads go on with the other files meanwhile, and the files that ended meanwhile
    are made durable together, with one flush of the drive for the group. */
class DiskSyncer
{
public:
    /** Never destroyed: a transfer may end while the program's statics go. */
    static DiskSyncer& instance();

    /** Syncs the transfer's syncDescriptor, closes it and concludes the transfer. */
    void add (std::shared_ptr<Transfer::State> s);

private:
    DiskSyncer();
    void run();
    void syncGroup (const std::vector<std::shared_ptr<Transfer::State>>& group);

    static constexpr size_t maxGroup = 256; // files made durable by one flush, at most

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Transfer::State>> queue;
};

namespace transferRun
{
/** The transfer has ended: says how, and tells its owner. Any thread. */
void conclude (Transfer::State& s, bool complete, bool cancelled);
} // namespace transferRun
