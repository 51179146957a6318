#pragma once

#include <juce_core/juce_core.h>

class WrittenFileNotes;

/** What unpacking an archive came to. */
enum class UnpackResult
{
    complete, // every entry checked (CRC-32) and written
    broken,   // the archive could not be read completely, or an entry failed its check
    diskFull, // a write failed for lack of space
    writeFailed,
    stopped // the worker was asked to stop between entries
};

/** Unpacks a ZIP archive (ZIP64 too) into a folder, replacing existing files. Entries that would
    land outside the folder, or pass through a symbolic link on the way, are left out, and so are
    link entries, and entries named like one of `reserved` (files of the program's own in that
    folder): their names are added to `leftOut`. Worker thread: a stop request is honoured
    between entries and between blocks of a large entry. */
UnpackResult unpackArchive (const juce::File& archive, const juce::File& folder, juce::StringArray& leftOut,
                            const juce::StringArray& reserved = {}, WrittenFileNotes* notes = nullptr);
