/*
 * Lets a worker thread hurry the timer-driven run: its callback only posts a message, and the tick
 * runs later on the message thread.
 */
#include "Wakeups.h"

#include "MainComponent.h"
#include "net/ServerGate.h"

std::function<void()> wakeRunLater (MainComponent* owner, std::function<bool (MainComponent*)> when)
{
    juce::Component::SafePointer<MainComponent> safe (owner);
    return [safe, when]
    {
        juce::MessageManager::callAsync (
            [safe, when]
            {
                // Tested on delivery, since the component may have gone after the post.
                if (auto* c = safe.getComponent(); c != nullptr && (! when || when (c)))
                    wakeRun (c);
            });
    };
}

void wakeRun (MainComponent* owner)
{
    // With the timer stopped, the wake-up is dropped, not queued.
    if (owner->isTimerRunning())
        owner->timerCallback();
}

int intervalFor (MainComponent* owner, int waitingInterval)
{
    // A failed transfer is not complete, so it keeps waitingInterval.
    return owner->downloadTask != nullptr && owner->downloadTask->isComplete() ? 0 : waitingInterval;
}
