#include "BackgroundFetch.h"

BackgroundFetch::BackgroundFetch (const juce::String& url, std::function<void (ServerResponse)> onArrived)
{
    thread = std::thread (
        [url, onArrived = std::move (onArrived), cancelled = cancelled, arrived = arrived]() mutable
        {
            // Asked for by the user (the start, or OK in the alert): it does not wait its turn.
            auto response = fetchWholeResponse (
                url, [cancelled] { return cancelled->load(); }, false, false);
            auto shared = std::make_shared<ServerResponse> (std::move (response));
            juce::MessageManager::callAsync (
                [shared, cancelled, arrived, onArrived]
                {
                    if (cancelled->load())
                        return;
                    arrived->store (true);
                    onArrived (std::move (*shared));
                });
        });
}

BackgroundFetch::~BackgroundFetch()
{
    cancelled->store (true);
    thread.join();
}
