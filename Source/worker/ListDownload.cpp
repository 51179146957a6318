#include "MainComponent.h"
#include "ListsAhead.h"
#include "UnzipWorker.h"
#include "startup/ServerRequests.h"
#include "ui/MessageBoxes.h"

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
} // namespace

bool createInternetStream (MainComponent* owner, juce::String url)
{
    if (openServerStream (serverUrl ("/Version")) == nullptr)
        return false;

    owner->versionStream = openServerStream (url);
    if (owner->versionStream == nullptr)
        return false;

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
        while (! createInternetStream (owner, url))
        {
            if (juce::Thread::currentThreadShouldExit())
                return false;
            pauseBetweenAttempts (backoff);
            if (juce::Thread::currentThreadShouldExit())
                return false;
        }
    }

    juce::MemoryBlock body;
    owner->versionStream->readIntoMemoryBlock (body, owner->expectedLength);
    juce::Result written = juce::Result::ok();
    {
        juce::FileOutputStream out (owner->downloadTarget, 16384);
        if (out.openedOk() && body.getSize() > 0)
        {
            out.write (body.getData(), body.getSize());
            out.flush();
        }
        written = out.getStatus();
    }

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
