/*
 * Keeps the list of a library's files as text lines that each carry their own checksum, and reads
 * it back strictly or by salvage. Writing puts a heading with the format version and the number of
 * entries first, then one line of six fields per file, and replaces the old manifest only once the
 * new one is complete. The strict reading accepts the whole file or nothing, while the salvage
 * keeps whichever entry lines still check out. Both split the raw bytes with the same helper and
 * judge each entry with the same parser, so they agree on what a valid line is.
 */
#include "LibraryManifest.h"
#include "system/OutsideText.h"

#include "CheckedLines.h"
#include "system/CreatedFiles.h"
#include "system/DiskSync.h"
#include "system/FileHash.h"
#include "system/FolderSyncs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
const char* const heading = "solVarine library manifest";
const char* const formatVersion = "1";

const char* kindText (LibraryManifest::Kind k)
{
    switch (k)
    {
        case LibraryManifest::Kind::program:
            return "program";
        case LibraryManifest::Kind::instrument:
            return "instrument";
        case LibraryManifest::Kind::soundFile:
            break;
    }
    return "sound";
}

// Compares against kindText itself, so reading and writing share one spelling. An unknown word
// gives nothing, which rejects its line.
std::optional<LibraryManifest::Kind> kindFrom (const juce::String& text)
{
    for (auto k :
         { LibraryManifest::Kind::program, LibraryManifest::Kind::instrument, LibraryManifest::Kind::soundFile })
        if (text == kindText (k))
            return k;
    return std::nullopt;
}

// Digits with at most one leading minus: "-5" passes, while "" and "-" fail because no digit is
// left after the sign.
bool isNumber (const juce::String& text)
{
    auto p = text.getCharPointer();
    if (*p == '-')
        ++p;
    if (p.isEmpty())
        return false;
    for (; ! p.isEmpty(); ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}
} // namespace

// The name is appended to the path, so the manifest sits beside the library folder: "/a/Lib" gives
// "/a/Lib manifest.txt".
juce::File LibraryManifest::fileFor (const juce::String& libraryFolderPath)
{
    return juce::File (libraryFolderPath + " manifest.txt");
}

namespace
{
/** One file's line; nothing for a line that is garbled or names something it may not. */
std::optional<LibraryManifest::File> fileFromLine (const char* line, size_t size, juce::StringArray& f)
{
    // The heading has three fields, so it fails the count of six here; that is how the salvage can
    // pass it through like any other line.
    if (! decodeCheckedLine (line, size, f) || f.size() != 6 || ! isNumber (f[1]) || ! isNumber (f[2]))
        return std::nullopt;
    const auto kind = kindFrom (f[4]);
    const auto hash = hashFromText (f[3]);
    // Paths stay below the library: the check reads what a line names.
    const bool inside = f[0].isNotEmpty() && ! f[0].startsWithChar ('/') && f[0] != ".." && ! f[0].startsWith ("../") &&
                        ! f[0].endsWith ("/..") && ! f[0].contains ("/../");
    // An entry's name goes into the missing-files list, one a line.
    const bool plainName = ! f[5].containsAnyOf ("\r\n\t");
    // An empty hash field is valid and means no hash is known; text that does not parse as a hash
    // rejects the line.
    if (! kind || (f[3].isNotEmpty() && ! hash) || ! inside || ! plainName)
        return std::nullopt;
    return LibraryManifest::File{
        f[0], outsideText::largeIntValueOf (f[1]), outsideText::largeIntValueOf (f[2]), hash, *kind, f[5]
    };
}

/** The file's lines as its bytes (no '\n', nor a '\r' before it), without the empty ones at its end. */
std::vector<std::pair<const char*, size_t>> linesOf (const juce::MemoryBlock& bytes)
{
    std::vector<std::pair<const char*, size_t>> lines;
    const auto* p = static_cast<const char*> (bytes.getData());
    const auto* end = p + bytes.getSize();
    while (p < end)
    {
        const auto* newline = static_cast<const char*> (std::memchr (p, '\n', (size_t)(end - p)));
        const auto* lineEnd = newline != nullptr ? newline : end;
        auto size = (size_t)(lineEnd - p);
        // The checksum was taken without line endings, so a '\r' left in would make the line fail.
        if (size > 0 && p[size - 1] == '\r')
            --size;
        lines.push_back ({ p, size });
        p = lineEnd + 1;
    }
    while (! lines.empty() && lines.back().second == 0)
        lines.pop_back();
    return lines;
}
} // namespace

LibraryManifest::Reading LibraryManifest::read (const juce::File& file, LibraryManifest& into)
{
    // Emptied first, so the caller never keeps old entries when the file is missing or damaged.
    into.files.clear();
    juce::MemoryBlock bytes;
    if (! file.existsAsFile())
        return Reading::missing;
    if (! file.loadFileAsData (bytes))
        return Reading::damaged;
    const auto lines = linesOf (bytes);
    juce::StringArray f;
    // The count catches a file cut exactly between two lines, where each remaining checksum still
    // holds: a heading of 3 needs 4 lines, and with 3 left, 3 != 2 means damaged.
    if (lines.empty() || ! decodeCheckedLine (lines[0].first, lines[0].second, f) || f.size() != 3 || f[0] != heading ||
        f[1] != formatVersion || ! isNumber (f[2]) ||
        outsideText::largeIntValueOf (f[2]) != (juce::int64)lines.size() - 1)
        return Reading::damaged;
    into.files.reserve (lines.size());
    for (size_t i = 1; i < lines.size(); ++i)
    {
        auto one = fileFromLine (lines[i].first, lines[i].second, f);
        if (! one)
            return into.files.clear(), Reading::damaged;
        into.files.push_back (std::move (*one));
    }
    return Reading::read;
}

LibraryManifest LibraryManifest::intactLinesOf (const juce::File& file)
{
    LibraryManifest salvaged;
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return salvaged;
    juce::StringArray f;
    // Neither heading nor count is consulted, so the result may be incomplete, and an empty one
    // does not tell why.
    for (const auto& [line, size] : linesOf (bytes))
        if (auto one = fileFromLine (line, size, f))
            salvaged.files.push_back (std::move (*one));
    return salvaged;
}

bool LibraryManifest::write (const juce::File& file) const
{
    juce::MemoryOutputStream text;
    text << encodeCheckedLine ({ heading, formatVersion, juce::String ((juce::int64)files.size()) });
    for (const auto& f : files)
        text << encodeCheckedLine ({ f.path, juce::String (f.size), juce::String (f.modifiedNs),
                                     f.hash ? hashText (*f.hash) : juce::String(), kindText (f.kind), f.entry });

    // Written beside it and synced, then renamed over it, and the rename synced.
    const auto fresh = file.getSiblingFile (file.getFileName() + ".new");
    const int fd = createdFiles::openNew (fresh);
    if (fd < 0)
        return false;
    const auto* data = static_cast<const char*> (text.getData());
    size_t left = text.getDataSize();
    bool ok = true;
    while (ok && left > 0)
    {
        // A write may take only part of the data, so the loop moves on by what was accepted.
        const auto n = ::write (fd, data, left);
        ok = n > 0;
        if (ok)
        {
            data += n;
            left -= (size_t)n;
        }
    }
    // The sync and the close stand left of the && so that they run even after a failed write;
    // otherwise the descriptor would leak. The rename below stands on the right, so a partial file
    // never replaces the old manifest.
    ok = syncFileToDisk (fd) && ok;
    ok = ::close (fd) == 0 && ok;
    ok = ok && std::rename (fresh.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
    if (! ok)
    {
        fresh.deleteFile();
        return false;
    }
    FolderSyncs rename;
    rename.add (file.getParentDirectory());
    rename.syncAll();
    return true;
}
