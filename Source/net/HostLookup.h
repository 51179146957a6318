#pragma once

#include <juce_core/juce_core.h>

/** Questions about a server asked apart from any transfer, to tell a server whose name leads
    nowhere from a line that is down (where no name resolves and no server can be reached). Each
    runs on a thread of its own, so the caller never waits on the network; an answer counts for
    a few seconds, then the question is asked again. Any thread. */
namespace hostLookup
{
enum class Answer
{
    notYet, // no fresh answer: asked now, it comes on a later call
    yes,
    no
};

/** Whether a connection to the URL's server can be made now (its name resolves, and it takes
    the connection, TLS included): the line is up. Nothing is asked of the server. */
Answer serverReachable (const juce::String& url);

/** Whether the name of the URL's host exists: "no" only when the resolver says there is no such
    name, never for a resolver that cannot be reached. */
Answer nameExists (const juce::String& url);

/** The host a URL names, in lower case; empty when it names none. */
juce::String hostOf (const juce::String& url);
} // namespace hostLookup
