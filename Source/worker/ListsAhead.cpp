/*
 * Each list is fetched on its own thread from the moment the object is built, and take() later
 * hands the bodies over by URL. A fetch writes its result first and sets done last, so the asking
 * thread touches the result only after seeing done. The held counter, shared by the fetches,
 * bounds the bytes waiting.
 */
#include "ListsAhead.h"

#include "Settings.h"
#include "net/ServerRequests.h"

ListsAhead::ListsAhead (const juce::StringArray& urls)
{
    for (auto& url : urls)
    {
        auto fetch = std::make_unique<Fetch>();
        fetch->url = url;
        // The raw pointer survives growth of the vector, because the Fetch itself stays in place
        // on the heap.
        auto* f = fetch.get();
        f->thread = std::thread (
            [this, f]
            {
                const auto stop = [this] { return stopping.load(); };
                if (fetchWholeResponse (serverUrl ("/Version"), stop, true).complete)
                {
                    auto response =
                        fetchWholeResponse (f->url, stop, true, true, { &held, settings().listBytesAheadAtMost });
                    f->complete = response.complete && ! isErrorStatus (response.status);
                    if (f->complete)
                        f->body = std::move (response.body);
                    else
                        held.fetch_sub (response.body.getSize()); // the walk fetches this one itself
                }
                f->done.store (true, std::memory_order_release);
            });
        fetches.push_back (std::move (fetch));
    }
}

ListsAhead::~ListsAhead()
{
    stopping.store (true);
    for (auto& f : fetches)
        f->thread.join();
}

std::optional<juce::MemoryBlock> ListsAhead::take (const juce::String& url)
{
    for (auto& f : fetches)
    {
        if (f->url != url)
            continue;
        while (! f->done.load (std::memory_order_acquire))
        {
            if (juce::Thread::currentThreadShouldExit())
            {
                stopping.store (true);
                return std::nullopt;
            }
            juce::Thread::sleep (2);
        }
        if (! f->complete)
            return std::nullopt;
        // Gives the body's bytes back to the shared limit; the size must be read before the move
        // below.
        held.fetch_sub (f->body.getSize());
        return std::move (f->body);
    }
    return std::nullopt;
}
