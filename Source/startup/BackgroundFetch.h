#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "net/ServerRequests.h"

/** One whole response fetched on a thread of its own, handed to the message thread when it
    has arrived, so that the window stays responsive however slow the server is. Destroying it
    ends the fetch at once and drops the answer. Made and destroyed on the message thread. */
class BackgroundFetch
{
public:
    /** onProgress, when given, hears on the message thread how much of the body has come and
        its announced length (-1 when none), a few times a second. */
    BackgroundFetch (const juce::String& url, std::function<void (ServerResponse)> onArrived,
                     std::function<void (juce::int64 received, juce::int64 announced)> onProgress = {});
    ~BackgroundFetch();

    /** The answer has been handed over (message thread). */
    bool hasArrived() const { return arrived->load(); }

private:
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<std::atomic<bool>> arrived = std::make_shared<std::atomic<bool>> (false);
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (BackgroundFetch)
};
