#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

/** What a completed run vouches for in the library: each file's path, size, modification time
    and content hash, and the catalogue entry that brings it (what an update fetches to mend
    it). Kept beside the library, named after it (as the missing-files list is), written whole
    to a new file that then replaces the old one, so a power cut leaves the old manifest or the
    new, never half of one. Message thread (reading: any thread). */
struct LibraryManifest
{
    enum class Kind
    {
        program,    // from the main package: every update brings it anew
        instrument, // from an instrument's package or its parts
        soundFile
    };

    struct File
    {
        juce::String path; // below the library folder, '/' between names
        juce::int64 size = 0;
        juce::int64 modifiedNs = 0;
        std::optional<std::uint64_t> hash; // unknown for files found, not written, by the run
        Kind kind = Kind::program;
        juce::String entry; // the name the missing-files list knows the entry by
    };

    enum class Reading
    {
        read,
        missing,
        damaged
    };

    static juce::File fileFor (const juce::String& libraryFolderPath);

    /** Reads a manifest; a damaged one (a line garbled or missing) gives nothing of itself. */
    static Reading read (const juce::File& file, LibraryManifest& into);

    /** What a manifest still holds whole, damaged or not: each line that reads back as written.
        Never what a check compares with (a line gone is a file it would not check); what the
        next manifest takes a file's hash from when the file is as the line says. */
    static LibraryManifest intactLinesOf (const juce::File& file);

    /** Writes it in place of the one there, durably; false when it could not. */
    bool write (const juce::File& file) const;

    std::vector<File> files;
};
