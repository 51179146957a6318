#include "ListDownload.h"

#include "MainComponent.h"
#include "ListsAhead.h"
#include "UnzipWorker.h"
#include "Settings.h"
#include "net/ServerGate.h"
#include "system/CreatedFiles.h"
#include "system/DownloadedFiles.h"
#include "net/ServerRequests.h"
#include "system/Log.h"
#include "ui/Display.h"
#include "ui/MessageBoxes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace
{
/** Waits between attempts, longer after each; a stop request ends the wait at once. */
void pauseBetweenAttempts (Backoff& backoff)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32)backoff.failed();
    while ((int)(until - juce::Time::getMillisecondCounter()) > 0 && ! juce::Thread::currentThreadShouldExit())
        juce::Thread::sleep (50);
}
/** The server refuses a list for good: without it there is no catalogue. */
void stopForLackingList (MainComponent* owner, const juce::String& listName, int status)
{
    owner->catalogueLogRows.add (
        "list refused for good (" +
        (status > 0 ? "HTTP " + juce::String (status) : juce::String ("its address leads nowhere")) + "): " + listName);
    stopWithoutCatalogue (owner, "The server lacks one of the lists of the library's files ('" +
                                     listName.fromLastOccurrenceOf ("/", false, false) + "').");
}
} // namespace

void stopWithoutCatalogue (MainComponent* owner, const juce::String& why)
{
    owner->listLacking = true;
    const auto folder = juce::File (owner->preliminaryFolderPath);
    if (owner->updateMode)
    {
        showCommentFromWorker (owner, why + " The update stops here: your library waits in the folder '" +
                                          folder.getFileName() +
                                          "'. Choose Update with that folder later to finish the update.");
        return;
    }
    if (! folder.getChildFile (RunRecord::fileName).exists())
        folder.deleteRecursively();
    showCommentFromWorker (owner, why + " Please try again later.");
}

bool createInternetStream (MainComponent* owner, juce::String url, int* refusedWith)
{
    if (refusedWith != nullptr)
        *refusedWith = 0;
    if (openServerStream (serverUrl ("/Version")) == nullptr)
        return false;

    auto response = fetchWholeResponse (url);
    if (! response.complete || isErrorStatus (response.status))
    {
        // A refusal asking again will not change: a 4xx, a final redirect, a redirect loop, a
        // scheme the transport refuses (logged as HTTP 0 then).
        if (refusedWith != nullptr && refusesTheFile (response.transportResult, response.status))
            *refusedWith = response.status > 0 ? response.status : -1;
        return false;
    }
    owner->versionStream = std::make_unique<juce::MemoryInputStream> (std::move (response.body));

    owner->expectedLength = owner->versionStream->getTotalLength();
    owner->expectedLengthMB = toWholeMebibytes (owner->expectedLength);
    return true;
}

juce::String listUrl (MainComponent* owner, const juce::String& listName)
{
    const int location = owner->jobVersionLine3 == "1" ? 1 : 0;
    return serverUrl ("/" + owner->serverFolders[location] + "/lists" + listName);
}

bool download (MainComponent* owner, juce::String listName, ListsAhead* ahead)
{
    if (juce::Thread::currentThreadShouldExit())
        return false;

    owner->downloadTarget = juce::File (owner->preliminaryFolderPath + listName);
    owner->downloadTarget.deleteFile();

    const auto url = listUrl (owner, listName);
    std::optional<juce::MemoryBlock> fetchedAhead;
    if (ahead != nullptr)
        fetchedAhead = ahead->take (url);
    if (fetchedAhead)
    {
        owner->versionStream = std::make_unique<juce::MemoryInputStream> (std::move (*fetchedAhead));
        owner->expectedLength = owner->versionStream->getTotalLength();
        owner->expectedLengthMB = toWholeMebibytes (owner->expectedLength);
    }
    else
    {
        Backoff backoff;
        int refusal = 0;
        std::optional<juce::uint32> refusedSince;
        while (! createInternetStream (owner, url, &refusal))
        {
            if (juce::Thread::currentThreadShouldExit())
                return false;
            // Asked for while the server keeps refusing it (a list just published may take a
            // moment to reach every server): lacking for good, the run stops with words.
            const auto now = juce::Time::getMillisecondCounter();
            if (refusal == 0)
                refusedSince.reset();
            else if (! refusedSince)
                refusedSince = now;
            if (refusedSince && (double)(now - *refusedSince) >= settings().giveUpSeconds * 1000.0)
            {
                stopForLackingList (owner, listName, refusal);
                return false;
            }
            pauseBetweenAttempts (backoff);
            if (juce::Thread::currentThreadShouldExit())
                return false;
        }
    }

    // Straight from the response's memory to the file, created anew (never through a link
    // planted at its name while the list came): a list is never held twice.
    juce::Result written = juce::Result::ok();
    if (auto* out = createdFiles::openStream (owner->downloadTarget, "wb"))
    {
        std::vector<char> block (1 << 16);
        int error = 0;
        for (int n; error == 0 && (n = owner->versionStream->read (block.data(), (int)block.size())) > 0;)
            if (std::fwrite (block.data(), 1, (size_t)n, out) != (size_t)n)
                error = errno;
        if (std::fclose (out) != 0 && error == 0)
            error = errno;
        if (error != 0)
            written = juce::Result::fail (whyFolderCannotBeWritten (error, std::strerror (error)));
    }
    else
        written = juce::Result::fail (whyFolderCannotBeWritten (errno, std::strerror (errno)));
    owner->versionStream.reset();

    // The list arrived but cannot be written: a fault of this folder, not of the connection.
    // Nothing is deleted for it; the user is told what the system says.
    if (written.failed())
    {
        owner->downloadTarget.deleteFile();
        if (written.getErrorMessage().containsIgnoreCase ("space"))
            owner->diskFullSeen = true;
        else if (! std::exchange (owner->folderUnwritableShown, true))
            showMessageBox (juce::MessageBoxIconType::WarningIcon, "The folder cannot be written",
                            "solVarine cannot write into '" + owner->preliminaryFolderPath + "':\n" +
                                written.getErrorMessage());
        owner->listUnwritable = true;
        return false;
    }

    if (owner->downloadTarget.getSize() >= owner->expectedLength)
        return true;

    // A broken list. A new installation starts again from nothing; an update keeps the library
    // it moved into the preliminary folder and only drops the broken file.
    // A continued installation's folder holds its record and hours of downloads: it is kept.
    const bool holdsRecord = juce::File (owner->preliminaryFolderPath).getChildFile (RunRecord::fileName).exists();
    if (owner->updateMode || holdsRecord)
        owner->downloadTarget.deleteFile();
    else
        juce::File (owner->preliminaryFolderPath).deleteRecursively();

    // An update fetches the catalogue again by itself (the run shows the no-connection overlay).
    if (! owner->updateMode)
        showMessageBox (juce::MessageBoxIconType::WarningIcon, "no Internet",
                        "Please restart solVarine InstallerUpdater");
    return false;
}
