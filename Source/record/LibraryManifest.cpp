#include "LibraryManifest.h"

#include "CheckedLines.h"
#include "system/DiskSync.h"
#include "system/FileHash.h"
#include "system/FolderSyncs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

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

std::optional<LibraryManifest::Kind> kindFrom (const juce::String& text)
{
    for (auto k :
         { LibraryManifest::Kind::program, LibraryManifest::Kind::instrument, LibraryManifest::Kind::soundFile })
        if (text == kindText (k))
            return k;
    return std::nullopt;
}

bool isNumber (const juce::String& text) { return text.isNotEmpty() && text.containsOnly ("-0123456789"); }
} // namespace

juce::File LibraryManifest::fileFor (const juce::String& libraryFolderPath)
{
    return juce::File (libraryFolderPath + " manifest.txt");
}

namespace
{
/** One file's line; nothing for a line that is garbled or names something it may not. */
std::optional<LibraryManifest::File> fileFromLine (const juce::String& line)
{
    juce::StringArray f;
    if (! decodeCheckedLine (line, f) || f.size() != 6 || ! isNumber (f[1]) || ! isNumber (f[2]))
        return std::nullopt;
    const auto kind = kindFrom (f[4]);
    const auto hash = hashFromText (f[3]);
    // Paths stay below the library: the check reads what a line names.
    const bool inside = f[0].isNotEmpty() && ! f[0].startsWithChar ('/') && ! f[0].startsWithChar ('~') &&
                        ! juce::StringArray::fromTokens (f[0], "/", "").contains ("..");
    // An entry's name goes into the missing-files list, one a line.
    const bool plainName = ! f[5].containsAnyOf ("\r\n\t");
    if (! kind || (f[3].isNotEmpty() && ! hash) || ! inside || ! plainName)
        return std::nullopt;
    return LibraryManifest::File{ f[0], f[1].getLargeIntValue(), f[2].getLargeIntValue(), hash, *kind, f[5] };
}

juce::StringArray linesOf (const juce::File& file)
{
    juce::StringArray lines;
    file.readLines (lines);
    while (! lines.isEmpty() && lines[lines.size() - 1].isEmpty())
        lines.remove (lines.size() - 1);
    return lines;
}
} // namespace

LibraryManifest::Reading LibraryManifest::read (const juce::File& file, LibraryManifest& into)
{
    into.files.clear();
    if (! file.existsAsFile())
        return Reading::missing;
    const auto lines = linesOf (file);
    juce::StringArray f;
    if (lines.isEmpty() || ! decodeCheckedLine (lines[0], f) || f.size() != 3 || f[0] != heading ||
        f[1] != formatVersion || ! isNumber (f[2]) || f[2].getLargeIntValue() != lines.size() - 1)
        return Reading::damaged;
    for (int i = 1; i < lines.size(); ++i)
    {
        auto one = fileFromLine (lines[i]);
        if (! one)
            return into.files.clear(), Reading::damaged;
        into.files.push_back (std::move (*one));
    }
    return Reading::read;
}

LibraryManifest LibraryManifest::intactLinesOf (const juce::File& file)
{
    LibraryManifest salvaged;
    if (file.existsAsFile())
        for (const auto& line : linesOf (file))
            if (auto one = fileFromLine (line))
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
    const int fd = ::open (fresh.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const auto* data = static_cast<const char*> (text.getData());
    size_t left = text.getDataSize();
    bool ok = true;
    while (ok && left > 0)
    {
        const auto n = ::write (fd, data, left);
        ok = n > 0;
        if (ok)
        {
            data += n;
            left -= (size_t)n;
        }
    }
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
