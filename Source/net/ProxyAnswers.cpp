/*
 * Keeps one cache entry per server and answers from it while it is fresh. Otherwise the caller
 * starts a detached thread, unless one is already asking for that server, and waits until the
 * thread clears the entry's asking flag or the time limit passes. The thread writes into the same
 * entry even after its callers gave up, so a late answer replaces the direct connection stored
 * meanwhile.
 */
#include "ProxyAnswers.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

struct ProxyAnswers::State
{
    struct Entry
    {
        Answer answer;
        juce::uint32 answeredAt = 0;
        bool known = false;
        bool asking = false;
    };

    Ask ask;
    int timeLimitMs = 0;
    juce::uint32 keepForMs = 0;

    std::mutex lock; // the entries and the notes, never held while asking
    std::condition_variable answered;
    std::map<juce::String, Entry> entries;
    juce::StringArray notes;

    std::mutex askingLock; // one ask at a time: the system runs one script at a time
};

ProxyAnswers::ProxyAnswers (Ask ask, int timeLimitMs, int keepForMs) : state (std::make_shared<State>())
{
    state->ask = std::move (ask);
    state->timeLimitMs = timeLimitMs;
    state->keepForMs = (juce::uint32)keepForMs;
}

ProxyAnswers::Answer ProxyAnswers::forServer (const juce::String& server)
{
    std::unique_lock<std::mutex> guard (state->lock);
    auto& entry = state->entries[server]; // a map's entries stay where they are
    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction keeps the age right when the counter wraps: answered at 4294967290 and
    // looked up at 10, the age is 16 ms.
    if (entry.known && now - entry.answeredAt < state->keepForMs)
        return entry.answer;

    if (! entry.asking)
    {
        entry.asking = true;
        std::thread (
            [shared = state, server]
            {
                Answer answer;
                {
                    // Waiting here counts against the callers' time limit, so a slow ask for one
                    // server can time out callers for another.
                    const std::lock_guard<std::mutex> one (shared->askingLock);
                    answer = shared->ask (server);
                }
                const std::lock_guard<std::mutex> g (shared->lock);
                auto& e = shared->entries[server];
                e = { answer, juce::Time::getMillisecondCounter(), true, false };
                shared->answered.notify_all();
            })
            .detach();
    }

    if (state->answered.wait_for (guard, std::chrono::milliseconds (state->timeLimitMs),
                                  [&entry] { return ! entry.asking; }))
        return entry.answer;

    // The ask goes on by itself; meanwhile this server is reached directly.
    entry.answer = std::nullopt;
    // The asking flag stays set, so a call after the keep time waits for the same thread instead
    // of starting a second.
    entry.known = true;
    entry.answeredAt = juce::Time::getMillisecondCounter();
    state->notes.add ("the system's proxy settings gave no answer for " + server + " within " +
                      juce::String (state->timeLimitMs) + " ms: connecting directly");
    return std::nullopt;
}

juce::StringArray ProxyAnswers::takeNotes()
{
    const std::lock_guard<std::mutex> guard (state->lock);
    auto taken = state->notes;
    state->notes.clear();
    return taken;
}
