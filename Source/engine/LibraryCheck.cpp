#include "LibraryCheck.h"

#include "RunProgress.h"
#include "system/FileHash.h"

#include <fcntl.h>
#include <unistd.h>

#include <set>

namespace
{
/** The folder of the files being looked at, open while they are. */
struct OpenFolder
{
    juce::String path;
    int fd = -1;

    void open (const juce::String& folderPath)
    {
        if (folderPath == path)
            return;
        close();
        path = folderPath;
        fd = ::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    void close()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }
    ~OpenFolder() { close(); }
};
} // namespace

LibraryCheckResult checkLibrary (const juce::File& library, LibraryManifest& manifest, CheckDepth depth,
                                 LibraryCheckProgress& progress)
{
    LibraryCheckResult result;
    std::set<std::pair<LibraryManifest::Kind, juce::String>> seen;
    const auto fetchAgain = [&] (const LibraryManifest::File& f)
    {
        if (seen.insert ({ f.kind, f.entry }).second)
            result.entries.push_back ({ f.kind, f.entry });
    };

    const auto libraryPath = library.getFullPathName() + "/";
    OpenFolder folder;
    for (auto& f : manifest.files)
    {
        if (progress.stop.load())
        {
            result.stopped = true;
            break;
        }
        // The manifest's paths are relative and stay below the library (it reads no other).
        // It lists a folder's files together: each folder is opened once.
        const auto path = libraryPath + f.path;
        const int slash = f.path.lastIndexOfChar ('/');
        folder.open (libraryPath + f.path.substring (0, slash + 1));
        // A folder that can be entered but not read is looked into by the whole path.
        const auto stamp =
            folder.fd >= 0 ? stampIn (folder.fd, f.path.substring (slash + 1).toRawUTF8()) : stampOf (path.toRawUTF8());
        bool damaged = false;
        if (! stamp.exists)
        {
            ++result.filesMissing;
            fetchAgain (f);
        }
        else if (stamp.size != f.size)
            damaged = true;
        else if (! f.hash && depth == CheckDepth::full)
        {
            // Nothing to compare with: its bytes as they are become what it is checked against.
            const auto hash = hashOfFile (juce::File (path), &progress.stop, &progress.bytesDone);
            if (progress.stop.load())
            {
                result.stopped = true;
                break;
            }
            if (hash)
            {
                f.hash = hash;
                f.modifiedNs = stamp.modifiedNs;
                ++result.filesHashedFirst;
            }
            else
                ++result.filesUnreadable;
        }
        else if (! f.hash)
            ++result.filesUnverified;
        else if (depth == CheckDepth::full || stamp.modifiedNs != f.modifiedNs)
        {
            // Written since the manifest (or every file, in a full check): its bytes decide.
            const auto hash = hashOfFile (juce::File (path), &progress.stop, &progress.bytesDone);
            if (progress.stop.load())
            {
                result.stopped = true;
                break;
            }
            damaged = hash != f.hash;
            if (! damaged && stamp.modifiedNs != f.modifiedNs)
            {
                f.modifiedNs = stamp.modifiedNs;
                ++result.filesRestamped;
            }
        }
        if (damaged)
        {
            ++result.filesDamaged;
            result.damagedPaths.push_back (f.path);
            fetchAgain (f);
        }
        progress.filesDone.fetch_add (1);
        ++result.filesChecked;
    }
    return result;
}

LibraryChecker::LibraryChecker (const juce::File& library, const juce::File& manifestFile, LibraryManifest manifest,
                                CheckDepth depth, std::function<void (const LibraryCheckProgress&)> progressShown,
                                std::function<void (const LibraryCheckResult&)> done)
    : onProgress (std::move (progressShown)), onDone (std::move (done))
{
    progress.filesTotal = (int)manifest.files.size();
    if (depth == CheckDepth::full)
        for (const auto& f : manifest.files)
            progress.bytesTotal += f.size;
    thread = std::thread (
        [this, library, manifestFile, depth, m = std::move (manifest)]() mutable
        {
            result = checkLibrary (library, m, depth, progress);
            // Every restamped or newly hashed line was read whole just now: true whatever else
            // the check found.
            if (result.filesRestamped > 0 || result.filesHashedFirst > 0)
                m.write (manifestFile);
            finished.store (true, std::memory_order_release);
        });
    startTimer (100);
}

LibraryChecker::~LibraryChecker()
{
    stopTimer();
    progress.stop.store (true);
    thread.join();
}

void LibraryChecker::timerCallback()
{
    if (! finished.load (std::memory_order_acquire))
    {
        if (onProgress)
            onProgress (progress);
        return;
    }
    stopTimer();
    // The callback may destroy this checker: it is called last, with its own copy.
    const auto done = onDone;
    const auto found = result;
    done (found);
}

juce::String checkProgressText (const LibraryCheckProgress& progress, CheckDepth depth, double secondsSoFar)
{
    const int files = progress.filesDone.load();
    const auto bytes = progress.bytesDone.load();
    if (depth == CheckDepth::quick)
        return "Checking the library: " + juce::String (files) + " of " + juce::String (progress.filesTotal) + " files";
    auto text = "Checking every file of the library: " + bytesText (bytes) + " of " + bytesText (progress.bytesTotal);
    // The time left once the read speed can be told (a few seconds in).
    if (secondsSoFar >= 3.0 && bytes > 0 && progress.bytesTotal > bytes)
    {
        const auto left = (double)(progress.bytesTotal - bytes) * secondsSoFar / (double)bytes;
        const int minutes = (int)std::ceil (left / 60.0);
        text += minutes <= 1 ? ", about a minute left" : ", about " + juce::String (minutes) + " minutes left";
    }
    return text;
}
