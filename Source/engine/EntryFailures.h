#pragma once

#include <juce_core/juce_core.h>

#include "net/Backoff.h"

class Transfer;

/** The failures of the one entry the walk is at (its URL): the back-off between its attempts,
    since when the server has said it lacks the file, and what its package looked like the last
    time it arrived whole but would not unpack. Decides when retrying cannot mend a failure. A
    new URL starts afresh. Message thread. */
class EntryFailures
{
public:
    struct Next
    {
        bool leaveOut = false; // retrying cannot mend it
        int waitMs = 0;        // else: the wait before the next attempt
        juce::String reason;   // for the log, when left out
    };

    /** The transfer of url has failed. Failures of the server itself wait at the server's gate
        instead (no wait of the entry's own); bytes received start the back-off over. */
    Next afterTransferFailure (const juce::String& url, const Transfer& failed);

    /** The package of url arrived whole (length, validator) but did not unpack: the same file
        twice is damaged on the server. */
    Next afterBrokenPackage (const juce::String& url, juce::int64 length, const juce::String& validator);

private:
    void forUrl (const juce::String& url);

    juce::String currentUrl;
    Backoff backoff;
    bool lacking = false; // the server refuses the file (see refusesTheFile)
    juce::uint32 lackingSince = 0;
    juce::int64 brokenLength = -1;
    juce::String brokenValidator;
};
