#include "ArchiveReader.h"

#include <minizip/unzip.h>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace
{
struct OpenArchive
{
    explicit OpenArchive (const juce::File& f) : handle (unzOpen64 (f.getFullPathName().toRawUTF8())) {}
    ~OpenArchive()
    {
        if (handle != nullptr)
            unzClose (handle);
    }
    unzFile handle;
};

bool isLinkEntry (const unz_file_info64& info)
{
    const auto madeOnUnix = (info.version >> 8) == 3;
    return madeOnUnix && ((info.external_fa >> 16) & S_IFMT) == S_IFLNK;
}

juce::Time entryTime (const unz_file_info64& info)
{
    const auto& t = info.tmu_date;
    return juce::Time ((int)t.tm_year, (int)t.tm_mon, (int)t.tm_mday, (int)t.tm_hour, (int)t.tm_min, (int)t.tm_sec, 0,
                       true);
}

/** Writes the current entry to `target` and checks its CRC-32 and its length at the end. */
UnpackResult writeEntry (unzFile zip, const juce::File& target, juce::uint64 expectedSize)
{
    if (unzOpenCurrentFile (zip) != UNZ_OK)
        return UnpackResult::broken;

    auto* out = std::fopen (target.getFullPathName().toRawUTF8(), "wb");
    if (out == nullptr)
    {
        unzCloseCurrentFile (zip);
        return errno == ENOSPC ? UnpackResult::diskFull : UnpackResult::writeFailed;
    }

    std::vector<char> buffer (256 * 1024);
    auto result = UnpackResult::complete;
    juce::uint64 written = 0;
    for (;;)
    {
        const int n = unzReadCurrentFile (zip, buffer.data(), (unsigned)buffer.size());
        if (n < 0)
        {
            result = UnpackResult::broken;
            break;
        }
        if (n == 0)
            break;
        if (std::fwrite (buffer.data(), 1, (size_t)n, out) != (size_t)n)
        {
            result = errno == ENOSPC ? UnpackResult::diskFull : UnpackResult::writeFailed;
            break;
        }
        written += (juce::uint64)n;
        if (juce::Thread::currentThreadShouldExit())
        {
            result = UnpackResult::stopped;
            break;
        }
    }
    if (std::fclose (out) != 0 && result == UnpackResult::complete)
        result = errno == ENOSPC ? UnpackResult::diskFull : UnpackResult::writeFailed;

    // Only an entry read to its announced end has its CRC-32 checked here: one that ended early
    // is broken as well.
    const int closed = unzCloseCurrentFile (zip);
    if (result == UnpackResult::complete && (closed != UNZ_OK || written != expectedSize))
        result = UnpackResult::broken;
    if (result != UnpackResult::complete)
        target.deleteFile();
    return result;
}
} // namespace

bool isInsideWithoutLinks (const juce::File& folder, const juce::File& path)
{
    if (! path.isAChildOf (folder))
        return false;
    for (auto f = path; f != folder; f = f.getParentDirectory())
        if (f.isSymbolicLink())
            return false;
    return ! folder.isSymbolicLink();
}

UnpackResult unpackArchive (const juce::File& archive, const juce::File& folder, juce::StringArray& leftOut)
{
    OpenArchive zip (archive);
    if (zip.handle == nullptr)
        return UnpackResult::broken;
    folder.createDirectory();

    for (int status = unzGoToFirstFile (zip.handle); status != UNZ_END_OF_LIST_OF_FILE;
         status = unzGoToNextFile (zip.handle))
    {
        if (status != UNZ_OK)
            return UnpackResult::broken;
        if (juce::Thread::currentThreadShouldExit())
            return UnpackResult::stopped;

        unz_file_info64 info{};
        char name[4096];
        if (unzGetCurrentFileInfo64 (zip.handle, &info, name, sizeof (name), nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.size_filename >= sizeof (name))
            return UnpackResult::broken;
        name[info.size_filename] = '\0';

        const auto entryName = juce::String::fromUTF8 (name).replaceCharacter ('\\', '/');
        const bool isFolder = entryName.endsWithChar ('/');
        const auto relative = entryName.trimCharactersAtEnd ("/");
        const auto target = folder.getChildFile (relative);
        const bool safe = relative.isNotEmpty() && ! juce::File::isAbsolutePath (relative) &&
                          ! relative.startsWithChar ('~') &&
                          ! juce::StringArray::fromTokens (relative, "/", "").contains ("..");
        if (! safe || ! isInsideWithoutLinks (folder, target) || isLinkEntry (info))
        {
            leftOut.add (entryName);
            continue;
        }

        if (isFolder)
        {
            if (! target.createDirectory())
                return UnpackResult::writeFailed;
            continue;
        }

        if (! target.getParentDirectory().createDirectory())
            return UnpackResult::writeFailed;
        if (target.isDirectory())
            target.deleteRecursively();
        const auto written = writeEntry (zip.handle, target, info.uncompressed_size);
        if (written != UnpackResult::complete)
            return written;
        target.setLastModificationTime (entryTime (info));
    }
    return UnpackResult::complete;
}
