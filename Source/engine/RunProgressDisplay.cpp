/*
 * Puts a run's file count, speed and time left on the window, drawn from the owner's RunProgress.
 * Starting sets the total; arrivals and take-backs then move the done side by the size of
 * downloadTarget. Showing does nothing until that total is above zero.
 */
#include "RunProgressDisplay.h"
#include "RunControls.h"

#include "MainComponent.h"
#include "engine/RunRecording.h"
#include "StateMachine.h"

namespace
{
int countFetched (MainComponent* owner, const std::vector<file5formats>& entries, bool parts)
{
    int n = 0;
    for (auto& e : entries)
        n += instrumentEntryIsSkipped (owner, e, parts) ? 0 : 1;
    return n;
}
} // namespace

void startRunProgress (MainComponent* owner)
{
    // With 3 instruments, 2 parts and 10 sound files to fetch, the total is 16, or 15 when the
    // main package is already in place.
    int files = mainPackageIsInPlace (owner) ? 0 : 1;
    files += countFetched (owner, owner->instrumentEntries, false);
    files += countFetched (owner, owner->bigInstrumentEntries, true);
    for (auto& e : owner->chunkEntries)
        files += soundFileIsFetched (owner, e) ? 1 : 0;
    owner->runProgress.start (files, juce::Time::getMillisecondCounter());
}

void noteFileArrived (MainComponent* owner) { owner->runProgress.fileDone (owner->downloadTarget.getSize()); }

// The size is read anew from the disk: call this before the file is deleted or downloadTarget
// changes, or the bytes taken off differ from those added.
void noteFileTakenBack (MainComponent* owner) { owner->runProgress.fileTakenBack (owner->downloadTarget.getSize()); }

void showRunProgress (MainComponent* owner)
{
    auto& progress = owner->runProgress;
    if (! progress.isStarted())
        return;
    const auto* task = owner->downloadTask.get();
    // A finished task gives 0, since noteFileArrived adds its bytes.
    const auto arriving = task != nullptr && ! task->isFinished() ? task->getLengthDownloaded() : 0;
    progress.sample (arriving, juce::Time::getMillisecondCounter());
    owner->runProgressFraction = progress.fraction();
    owner->runProgressLabel.setText (owner->runPaused ? "Paused: everything downloaded so far is kept. Resume goes on "
                                                        "from there."
                                                      : progress.text() + limitTail (owner),
                                     juce::dontSendNotification);
    // Below the status lines, and below a comment the worker has shown in their place.
    const int top = juce::jmax (140, owner->commentLabel.getBottom() + 4);
    // A comment ending at 150 puts the line at 154 and the bar at 176.
    owner->runProgressLabel.setBounds (40, top, 600, 18);
    owner->runProgressBar.setBounds (44, top + 22, 592, 10);
    owner->runProgressLabel.setVisible (true);
    owner->runProgressBar.setVisible (true);
}

// The counts stay, so a later showRunProgress brings both back.
void hideRunProgress (MainComponent* owner)
{
    owner->runProgressLabel.setVisible (false);
    owner->runProgressBar.setVisible (false);
}
