/*
 * Reads the owner's current download task to log a refused transfer and word its progress, with a
 * fallback in each function for when no task exists.
 */
#include "ProgressText.h"

#include "MainComponent.h"
#include "net/ServerRequests.h"
#include "system/Log.h"

void logErrorStatus (MainComponent* owner)
{
    if (owner->downloadTask != nullptr && isErrorStatus (owner->downloadTask->statusCode()))
        writeStringToDisk (owner, "\nHTTP status " + juce::String (owner->downloadTask->statusCode()) + " " +
                                      owner->currentUrlText);
}

juce::int64 downloadedMebibytes (MainComponent* owner)
{
    return owner->downloadTask == nullptr ? 0 : toWholeMebibytes (owner->downloadTask->getLengthDownloaded());
}

juce::String progressTail (MainComponent* owner)
{
    // The length as the server announced it, once it has; never a total of 0 before.
    const auto total = owner->downloadTask != nullptr ? owner->downloadTask->getTotalLength() : owner->expectedLength;
    // A negative total means the length is unknown, so only the amount is shown: without a task
    // and with expectedLength at -1, the tail is " 0MB".
    if (total < 0)
        return " " + juce::String (downloadedMebibytes (owner)) + "MB";
    return " " + juce::String (downloadedMebibytes (owner)) + "/" + juce::String (toWholeMebibytes (total)) + "MB";
}
