#include "RunControls.h"

#include "MainComponent.h"
#include "InstallSteps.h"
#include "InstrumentSteps.h"
#include "RunProgressDisplay.h"
#include "RunRecording.h"
#include "WalkTransfer.h"
#include "net/RateLimit.h"
#include "net/TransferLanes.h"
#include "system/Log.h"
#include "worker/UnzipWorker.h"

const std::vector<int>& speedLimitChoices()
{
    // Megabits a second: the unit of every internet plan, so a user who knows their line is
    // "100 Mbit/s" can leave the household half of it.
    static const std::vector<int> choices{ 0, 100, 50, 20, 10, 5, 2 };
    return choices;
}

juce::String speedLimitName (int mbitPerSecond)
{
    return mbitPerSecond <= 0 ? juce::String ("Full speed") : juce::String (mbitPerSecond) + " Mbit/s";
}

namespace
{
void showPauseState (MainComponent* owner)
{
    const auto text = owner->runPaused ? "Resume" : "Pause";
    owner->pauseButton.setButtonText (text);
    owner->pauseButton.setTitle (text);
    owner->pauseButton.setTooltip (owner->runPaused ? "Go on downloading from where it stopped"
                                                    : "Stop downloading for now; everything downloaded so far is kept");
}

void applySpeedLimit (int mbitPerSecond)
{
    RateLimit::forAllTransfers().limitTo ((juce::int64)mbitPerSecond * 1000000 / 8);
}
} // namespace

void setUpRunControls (MainComponent* owner)
{
    // Where the command buttons stood: they are gone for good once a command is given.
    owner->pauseButton.setBounds (170, 182, 120, 28);
    owner->pauseButton.setWantsKeyboardFocus (true);
    owner->pauseButton.setExplicitFocusOrder (1);
    owner->pauseButton.onClick = [owner] { owner->runPaused ? resumeRun (owner) : pauseRun (owner); };
    showPauseState (owner);
    owner->addChildComponent (owner->pauseButton);

    auto& box = owner->speedLimitBox;
    box.setBounds (300, 182, 210, 28);
    box.setTitle ("Speed limit");
    // What a screen reader says beside the box's value (JUCE reads the value as its title).
    box.setDescription ("Speed limit");
    box.setTooltip ("How fast solVarine may download, so that the rest of the household keeps some of the line");
    box.setWantsKeyboardFocus (true);
    box.setExplicitFocusOrder (2);
    int id = 1;
    for (auto mbit : speedLimitChoices())
        box.addItem (mbit == 0 ? speedLimitName (0) : "Limit to " + speedLimitName (mbit), id++);
    box.setSelectedItemIndex (0, juce::dontSendNotification);
    box.onChange = [owner]
    {
        const auto index = owner->speedLimitBox.getSelectedItemIndex();
        if (index >= 0 && index < (int)speedLimitChoices().size())
            chooseSpeedLimit (owner, speedLimitChoices()[(size_t)index]);
    };
    owner->addChildComponent (box);
}

void showRunControls (MainComponent* owner, bool runGoing)
{
    if (owner->pauseButton.isVisible() == runGoing)
        return;
    owner->pauseButton.setVisible (runGoing);
    owner->speedLimitBox.setVisible (runGoing);
    applySpeedLimit (runGoing ? owner->speedLimitMbit : 0);
    if (! runGoing)
    {
        owner->runPaused = false;
        showPauseState (owner);
    }
}

void pauseRun (MainComponent* owner)
{
    if (owner->runPaused)
        return;
    owner->runPaused = true;
    owner->pausedAtMs = juce::Time::getMillisecondCounter();
    recordPartIdentities (owner); // what each part file holds, should the window be closed now
    // The walk's own transfer and those fetched ahead stop where they are; a transfer that has
    // ended waits for the walk as it is.
    const auto* task = owner->downloadTask.get();
    owner->walkStoppedByPause = task != nullptr && ! task->isFinished();
    if (owner->walkStoppedByPause)
        owner->walkPausedFrom = resumePointAfterStopping (owner->downloadTask);
    for (auto& [part, point] : owner->fetchAhead.stopAll()) // kept from an earlier pause too
        owner->aheadPausedFrom[part] = point;
    TransferLanes::instance().letConnectionsGo();
    owner->keepAwake.holdWhile (false);
    writeStringToDisk (owner, "\npaused");
    showPauseState (owner);
    showRunProgress (owner);
}

void recordJobEndedWhilePaused (MainComponent* owner)
{
    if (! owner->workerFinished.load (std::memory_order_acquire) || owner->packageBroken)
        return;
    if (owner->installStep == installSteps::instruments || owner->installStep == installSteps::bigInstruments)
    {
        // Placed, its package goes too, as the step lets it go: a continued run passes over the
        // entry and would leave the package in the library.
        const bool placed = owner->entryUnpacking && owner->entryPlaced && owner->unzipWorker != nullptr;
        recordUnpackingEndedWhilePaused (owner);
        if (placed)
            owner->unzipWorker->job.package.deleteFile();
    }
    else if (owner->installStep == installSteps::unpackMainPackage && owner->entryPlaced &&
             ! std::exchange (owner->mainPackageNotedWhilePaused, true))
        recordMainPackage (owner);
}

void resumeRun (MainComponent* owner)
{
    if (! owner->runPaused)
        return;
    owner->runPaused = false;
    owner->mainPackageNotedWhilePaused = false;
    owner->entryFailures.leaveOutPause (juce::Time::getMillisecondCounter() - owner->pausedAtMs);
    writeStringToDisk (owner, "\nresumed");
    if (std::exchange (owner->walkStoppedByPause, false))
        continueTransferFrom (owner, owner->walkPausedFrom);
    owner->keepAwake.holdWhile (owner->isTimerRunning());
    showPauseState (owner);
    showRunProgress (owner);
}

void chooseSpeedLimit (MainComponent* owner, int mbitPerSecond)
{
    owner->speedLimitMbit = juce::jmax (0, mbitPerSecond);
    const auto& choices = speedLimitChoices();
    const auto at = std::find (choices.begin(), choices.end(), owner->speedLimitMbit);
    if (at != choices.end())
        owner->speedLimitBox.setSelectedItemIndex ((int)(at - choices.begin()), juce::dontSendNotification);
    if (owner->pauseButton.isVisible())
        applySpeedLimit (owner->speedLimitMbit);
    if (owner->runRecord.isOpen() && owner->runRecord.speedLimitAtEnd() != owner->speedLimitMbit)
        owner->runRecord.noteSpeedLimit (owner->speedLimitMbit);
    writeStringToDisk (owner, "\nspeed limit " + speedLimitName (owner->speedLimitMbit));
    showRunProgress (owner);
}

juce::String limitTail (MainComponent* owner)
{
    return owner->speedLimitMbit > 0 ? ", limited to " + speedLimitName (owner->speedLimitMbit) : juce::String();
}
