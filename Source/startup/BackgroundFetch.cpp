/*
 * Runs fetchWholeResponse on its own thread and posts progress and the answer to the message
 * thread. A posted callback may run after the object is gone, so the lambdas hold the two flags by
 * shared pointer and never use the object itself.
 */
#include "BackgroundFetch.h"

BackgroundFetch::BackgroundFetch (const juce::String& url, std::function<void (ServerResponse)> onArrived,
                                  std::function<void (juce::int64, juce::int64)> onProgress)
{
    thread = std::thread (
        [url, onArrived = std::move (onArrived), onProgress = std::move (onProgress), cancelled = cancelled,
         arrived = arrived]() mutable
        {
            // Told on the message thread, at most a few times a second.
            std::function<void (juce::int64, juce::int64)> tell;
            if (onProgress)
                tell = [onProgress, cancelled, last = juce::uint32 (0)] (juce::int64 received,
                                                                         juce::int64 announced) mutable
                {
                    const auto now = juce::Time::getMillisecondCounter();
                    // Unsigned subtraction stays right when the counter wraps: last 0xFFFFFFF0 and
                    // now 0x100 give 272, so this one is told.
                    if (now - last < 250)
                        return;
                    last = now;
                    juce::MessageManager::callAsync (
                        [onProgress, cancelled, received, announced]
                        {
                            // Checked again on delivery, since the object may have been destroyed
                            // while the call was queued.
                            if (! cancelled->load())
                                onProgress (received, announced);
                        });
                };
            // Asked for by the user (the start, or OK in the alert): it does not wait its turn.
            auto response = fetchWholeResponse (
                url, [cancelled] { return cancelled->load(); }, false, false, {}, std::move (tell));
            // Shared, so that copying the posted callback doesn't copy the whole body.
            auto shared = std::make_shared<ServerResponse> (std::move (response));
            juce::MessageManager::callAsync (
                [shared, cancelled, arrived, onArrived]
                {
                    if (cancelled->load())
                        return;
                    // Set first, so hasArrived() is already true inside onArrived.
                    arrived->store (true);
                    onArrived (std::move (*shared));
                });
        });
}

BackgroundFetch::~BackgroundFetch()
{
    // Must come before the join, which would otherwise wait for the whole transfer.
    cancelled->store (true);
    thread.join();
}
