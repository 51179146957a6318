#include "MainComponent.h"
#include "ListsAhead.h"
#include "UnzipWorker.h"
#include "startup/ServerRequests.h"
#include "ui/MessageBoxes.h"

namespace
{
/** Waits between attempts; a stop request ends the wait at once. */
void pauseBetweenAttempts()
{
    for (int i = 0; i < 20 && ! juce::Thread::currentThreadShouldExit(); ++i)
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
        while (! createInternetStream (owner, url))
        {
            if (juce::Thread::currentThreadShouldExit())
                return false;
            pauseBetweenAttempts();
            if (juce::Thread::currentThreadShouldExit())
                return false;
        }

    juce::MemoryBlock body;
    owner->versionStream->readIntoMemoryBlock (body, owner->expectedLength);
    {
        juce::FileOutputStream out (owner->downloadTarget, 16384);
        if (out.openedOk() && body.getSize() > 0)
        {
            out.write (body.getData(), body.getSize());
            out.flush();
        }
    }

    if (owner->downloadTarget.getSize() >= owner->expectedLength)
        return true;

    // A broken list. A new installation starts again from nothing; an update keeps the library
    // it moved into the preliminary folder and only drops the broken file.
    if (owner->updateMode)
        owner->downloadTarget.deleteFile();
    else
        juce::File (owner->preliminaryFolderPath).deleteRecursively();

    // An update fetches the catalogue again by itself (the run shows the no-connection overlay).
    if (! owner->updateMode)
        showMessageBox (juce::MessageBoxIconType::WarningIcon, "no Internet",
                        "Please restart solVarine InstallerUpdater");
    return false;
}
