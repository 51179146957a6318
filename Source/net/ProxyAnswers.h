#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>

/** Which proxy a server is reached through, from an ask that may take long or never end: the
    system runs a proxy auto-configuration script from the network, code nobody here controls.
    Each server's answer is kept for a while. An ask runs on a thread of its own, one at a time,
    and a caller waits for it at most the time limit: past that the answer is a direct
    connection, kept as the answer until the ask ends or the keep time passes, and noted.
    Any thread; nobody waits under a lock while a script runs. */
class ProxyAnswers
{
public:
    using Answer = std::optional<juce::String>;
    using Ask = std::function<Answer (const juce::String& server)>;

    ProxyAnswers (Ask ask, int timeLimitMs, int keepForMs);

    Answer forServer (const juce::String& server);

    /** What happened that the log should hear of, since the last call; each told once. */
    juce::StringArray takeNotes();

private:
    struct State;
    std::shared_ptr<State> state; // shared with the threads that ask: they may outlive this
};
