#pragma once

#include "net/WrittenFileNotes.h"
#include "system/FileHash.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <optional>
#include <unordered_map>

/** The content hashes of the files a run writes, taken as they are written (sound files once
    synced, unpacked files as they come out of their package), for the manifest the completed
    run leaves beside the library. A file is known by its stamp, which a move into place keeps.
    Kept in a journal in the preliminary folder too, so that a run continued after a crash still
    knows what its first part wrote. A line lost with a crash costs only that file's hash.

    The run's own: it hands it to the transfers and the unpacking, whose notes come from the
    disk syncer's thread and the worker; the run starts and ends it on the message thread. */
class WrittenFiles : public WrittenFileNotes
{
public:
    static constexpr const char* journalName = "InstallationHashes.txt";

    WrittenFiles() = default;
    ~WrittenFiles() override { stop(); }

    /** A run starts (forgetting an earlier journal in the folder) or continues (reading it). */
    void startIn (const juce::File& preliminaryFolder, bool continuing);

    /** The run has ended: nothing more is noted. */
    void stop();

    bool isNoting() const override;

    /** The file has just been written whole, with these bytes' hash. */
    void note (const juce::File& file, std::uint64_t hash) override;

    /** The hash noted for a file that still has this stamp. */
    std::optional<std::uint64_t> hashOf (const FileStamp& stamp) const;

private:
    struct Key
    {
        std::uint64_t fileNumber;
        juce::int64 size, modifiedNs;
        bool operator== (const Key& o) const
        {
            return fileNumber == o.fileNumber && size == o.size && modifiedNs == o.modifiedNs;
        }
    };
    struct KeyHash
    {
        size_t operator() (const Key& k) const
        {
            return std::hash<std::uint64_t>() (k.fileNumber ^ ((std::uint64_t)k.size << 21) ^
                                               (std::uint64_t)k.modifiedNs);
        }
    };

    mutable std::mutex lock;
    std::unordered_map<Key, std::uint64_t, KeyHash> hashes;
    int journal = -1;
    bool noting = false;
};
