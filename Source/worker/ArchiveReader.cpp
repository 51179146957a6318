#include "ArchiveReader.h"
#include "system/OutsideText.h"

#include "net/WrittenFileNotes.h"
#include "system/CreatedFiles.h"
#include "system/DiskSync.h"
#include "system/FileHash.h"
#include "system/Platform.h"
#include "system/TargetNames.h"

#include <cstring>
#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <optional>
#include <vector>

namespace
{
bool isReserved (const juce::String& name, const juce::StringArray& reserved)
{
    for (auto& r : reserved)
        if (sameNameOnTarget (name, r))
            return true;
    return false;
}

struct OpenArchive
{
    explicit OpenArchive (const juce::File& f) : handle (archive_read_new())
    {
        // The seekable reader takes the central directory, the archive's own index, as the truth.
        archive_read_support_format_zip_seekable (handle);
        // Names without the UTF-8 flag are code page 437, as the ZIP format defines them; names
        // with it are UTF-8. Both reach us as UTF-8 through the thread's UTF-8 locale.
        archive_read_set_options (handle, "zip:hdrcharset=CP437");
        opened = archive_read_open_filename (handle, f.getFullPathName().toRawUTF8(), 256 * 1024) == ARCHIVE_OK;
    }
    ~OpenArchive() { archive_read_free (handle); }
    archive* handle;
    bool opened = false;
};

/** Writes the current entry to `target`. libarchive checks each entry's CRC-32 at its end and
    reports a mismatch as an error of the read; the length is checked here as well. An entry
    the archive marks executable (a program a package brings) can be started: 0755, never more. */
UnpackResult writeEntry (archive* zip, const juce::File& target, juce::int64 expectedSize, bool executable,
                         std::vector<char>& buffer, ContentHash* hash)
{
    // A new file, whatever stood at the name: it takes the entry's mode, not an old file's.
    const int fd = createdFiles::openNew (target);
    auto* out = fd >= 0 ? ::fdopen (fd, "wb") : nullptr;
    if (out == nullptr)
    {
        const int error = errno;
        if (fd >= 0)
            ::close (fd);
        return isOutOfSpace (error) ? UnpackResult::diskFull : UnpackResult::writeFailed;
    }
    if (executable && ::fchmod (fileno (out), 0755) != 0)
    {
        std::fclose (out);
        target.deleteFile();
        return UnpackResult::writeFailed;
    }

    auto result = UnpackResult::complete;
    juce::int64 written = 0;
    for (;;)
    {
        const auto n = archive_read_data (zip, buffer.data(), buffer.size());
        if (n < 0)
        {
            result = UnpackResult::broken;
            break;
        }
        if (n == 0)
            break;
        if (std::fwrite (buffer.data(), 1, (size_t)n, out) != (size_t)n)
        {
            result = isOutOfSpace (errno) ? UnpackResult::diskFull : UnpackResult::writeFailed;
            break;
        }
        written += (juce::int64)n;
        if (hash != nullptr)
            hash->add (buffer.data(), (size_t)n); // for the library's manifest, while the bytes are at hand
        if (juce::Thread::currentThreadShouldExit())
        {
            result = UnpackResult::stopped;
            break;
        }
    }
    // On the drive before the run records the package as placed; durable with the volume's
    // flush once the whole package is out (see unpackArchive).
    if (result == UnpackResult::complete && (std::fflush (out) != 0 || ! syncFileData (fileno (out))))
        result = isOutOfSpace (errno) ? UnpackResult::diskFull : UnpackResult::writeFailed;
    if (std::fclose (out) != 0 && result == UnpackResult::complete)
        result = isOutOfSpace (errno) ? UnpackResult::diskFull : UnpackResult::writeFailed;
    if (result == UnpackResult::complete && expectedSize >= 0 && written != expectedSize)
        result = UnpackResult::broken;
    if (result != UnpackResult::complete)
        target.deleteFile();
    return result;
}
} // namespace

UnpackResult unpackArchive (const juce::File& archive, const juce::File& folder, juce::StringArray& leftOut,
                            const juce::StringArray& reserved, WrittenFileNotes* notes)
{
    const ScopedUtf8Names utf8Names; // before the archive: libarchive takes the character set then
    OpenArchive zip (archive);
    if (! zip.opened)
        return UnpackResult::broken;
    folder.createDirectory();
    VolumeFlushPoint flushPoint (folder);  // opened before the entries are written (see its errors)
    std::vector<char> buffer (256 * 1024); // one for all entries: most are small
    const bool noteHashes = notes != nullptr && notes->isNoting();

    for (;;)
    {
        if (juce::Thread::currentThreadShouldExit())
            return UnpackResult::stopped;

        archive_entry* entry = nullptr;
        const int status = archive_read_next_header (zip.handle, &entry);
        if (status == ARCHIVE_EOF)
        {
            // One flush of the drive for all of the package's files.
            if (! flushPoint.flush())
                return isOutOfSpace (errno) ? UnpackResult::diskFull : UnpackResult::writeFailed;
            return UnpackResult::complete;
        }
        if (status != ARCHIVE_OK)
            return UnpackResult::broken;

        // The package's names are the server's: one that is no well-formed text is left out.
        const char* utf8 = archive_entry_pathname_utf8 (entry);
        const char* bytes = utf8 != nullptr ? utf8 : archive_entry_pathname (entry);
        const auto decoded =
            outsideText::decode (bytes != nullptr ? bytes : "", bytes != nullptr ? std::strlen (bytes) : 0);
        if (! decoded)
        {
            leftOut.add ("(a name that is not valid text)");
            continue;
        }
        const auto entryName = decoded->replaceCharacter ('\\', '/');
        const auto type = archive_entry_filetype (entry);
        const bool isFolder = type == AE_IFDIR || entryName.endsWithChar ('/');
        const auto relative = entryName.trimCharactersAtEnd ("/");
        // The name is looked at as text before it becomes a path: JUCE takes "~name/..." for a
        // user's home and looks that user up.
        const bool plainName = relative.isNotEmpty() && ! juce::File::isAbsolutePath (relative) &&
                               ! relative.startsWithChar ('~') &&
                               ! juce::StringArray::fromTokens (relative, "/", "").contains ("..");
        const auto target = plainName ? folder.getChildFile (relative) : folder;
        const bool safe =
            plainName && ! (target.getParentDirectory() == folder && isReserved (target.getFileName(), reserved));
        if (! safe || ! isInsideWithoutLinks (folder, target) || (! isFolder && type != AE_IFREG))
        {
            leftOut.add (entryName); // outside the folder, through a link, or a link (or device) itself
            continue;
        }

        if (isFolder)
        {
            if (! target.createDirectory())
                return isOutOfSpace (errno) ? UnpackResult::diskFull : UnpackResult::writeFailed;
            continue;
        }

        if (target.isDirectory())
        {
            // Never a folder deleted to place a file: in an update that folder is the library.
            leftOut.add (entryName);
            continue;
        }
        if (! target.getParentDirectory().createDirectory())
            return isOutOfSpace (errno) ? UnpackResult::diskFull : UnpackResult::writeFailed;
        std::optional<ContentHash> hash;
        if (noteHashes)
            hash.emplace();
        const auto written =
            writeEntry (zip.handle, target, archive_entry_size_is_set (entry) ? archive_entry_size (entry) : -1,
                        (archive_entry_perm (entry) & 0111) != 0, buffer, hash ? &*hash : nullptr);
        if (written != UnpackResult::complete)
            return written;
        target.setLastModificationTime (juce::Time ((juce::int64)archive_entry_mtime (entry) * 1000));
        if (hash)
            notes->note (target, hash->value());
    }
}
