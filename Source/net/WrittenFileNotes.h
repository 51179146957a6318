#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** Where a transfer tells of each whole file it has put on the disk, with the hash of its bytes:
    the run's journal of what it wrote, handed to the transfers by the run. Called on the disk
    syncer's thread and the transfers'. */
class WrittenFileNotes
{
public:
    virtual ~WrittenFileNotes() = default;

    /** Whether notes are taken now (reading a file back for its hash costs only then). */
    virtual bool isNoting() const = 0;

    /** The file has just been written whole, with these bytes' hash. */
    virtual void note (const juce::File& file, std::uint64_t hash) = 0;
};
