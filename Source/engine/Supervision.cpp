#include "Supervision.h"

#include "MainComponent.h"
#include "Settings.h"
#include "startup/ServerRequests.h"
#include "system/Log.h"

namespace
{
void takeAnnouncedLength (MainComponent* owner)
{
    if (owner->downloadTask == nullptr)
        return;
    owner->expectedLength = owner->downloadTask->getTotalLength();
    owner->expectedLengthMB = toWholeMebibytes (owner->expectedLength);
}

void resetStallWatch (MainComponent* owner)
{
    owner->stallWatchLength = -1;
    owner->stallWatchSince = juce::Time::getMillisecondCounter();
}

void createTask (MainComponent* owner)
{
    owner->currentUrl = std::make_unique<juce::URL> (owner->currentUrlText);
    owner->downloadTask = owner->currentUrl->downloadToFile (owner->downloadTarget, juce::URL::DownloadTaskOptions());
    resetStallWatch (owner);
}
} // namespace

TransferCheck checkTransfer (MainComponent* owner)
{
    auto* task = owner->downloadTask.get();
    if (task == nullptr)
        return TransferCheck::noTask;
    if (task->hadError() || isErrorStatus (task->statusCode()))
        return TransferCheck::error;
    if (task->isFinished() && owner->downloadTarget.getSize() < owner->expectedLength)
        return TransferCheck::shortFile;
    if (task->isFinished())
        return TransferCheck::finished;
    return TransferCheck::running;
}

void startTransfer (MainComponent* owner)
{
    createTask (owner);
    takeAnnouncedLength (owner);
}

void reEstablishDownload (MainComponent* owner)
{
    writeStringToDisk (owner, "\nreEstablishDownload1");
    owner->downloadTarget.deleteFile();
    owner->downloadTask.reset();
    owner->currentUrl.reset();
    createTask (owner);
    writeStringToDisk (owner, "\nreEstablishDownload2");

    // Only a server that answered proves the connection is back; a task can exist for a
    // connection that was refused.
    if (owner->downloadTask != nullptr && owner->downloadTask->statusCode() != 0)
        showNoConnectionOverlay (owner, false);
}

void restartTransfer (MainComponent* owner)
{
    reEstablishDownload (owner);
    takeAnnouncedLength (owner);
}

void checkSpeed (MainComponent* owner)
{
    auto* task = owner->downloadTask.get();
    if (task == nullptr || task->isFinished())
        return;

    const auto now = juce::Time::getMillisecondCounter();
    const auto length = task->getLengthDownloaded();
    if (length != owner->stallWatchLength)
    {
        owner->stallWatchLength = length;
        owner->stallWatchSince = now;
        return;
    }

    if (now - owner->stallWatchSince >= (juce::uint32) (settings().stallSeconds * 1000.0))
    {
        writeStringToDisk (owner, "\ncheckSpeed stalled at " + juce::String (length) + " " + owner->currentUrlText);
        restartTransfer (owner);
    }
}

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
    return " " + juce::String (downloadedMebibytes (owner)) + "/" + juce::String (owner->expectedLengthMB) + "MB";
}

void showNoConnectionOverlay (MainComponent* owner, bool show)
{
    owner->noInternetLabel.setVisible (show);
    owner->noInternetPanel.setVisible (show);
}
