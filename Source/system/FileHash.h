#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <optional>

// What the library's manifest knows of a file: its content hash (XXH3, 64 bits: fast enough to
// be taken while a run writes, and to read a whole library at the disk's speed), and the stamp
// a quick check compares (size and modification time; the file number finds it again after the
// run has moved it into place). Any thread.

/** The hash of bytes given piece by piece. */
class ContentHash
{
public:
    ContentHash();
    ~ContentHash();
    void add (const void* data, size_t size);
    std::uint64_t value() const;

private:
    void* state;
    JUCE_DECLARE_NON_COPYABLE (ContentHash)
};

/** A regular file's size, modification time and number on its volume; exists is false for
    anything else (missing, a folder, a link). */
struct FileStamp
{
    bool exists = false;
    juce::int64 size = -1;
    juce::int64 modifiedNs = 0;
    std::uint64_t fileNumber = 0;
};

FileStamp stampOf (const juce::File& file);
FileStamp stampOf (const char* path);

/** The stamp of a file named in an open folder (the many files of one folder looked up without
    walking the whole path each time). */
FileStamp stampIn (int folderDescriptor, const char* name);

/** The hash of a file's bytes, read from its start; nothing when it cannot be read, or when
    stop is set meanwhile. bytesRead grows as it reads (for a check's progress). */
std::optional<std::uint64_t> hashOfFile (const juce::File& file, const std::atomic<bool>* stop = nullptr,
                                         std::atomic<juce::int64>* bytesRead = nullptr);

juce::String hashText (std::uint64_t hash);
std::optional<std::uint64_t> hashFromText (const juce::String& text);
