#pragma once

#include <juce_core/juce_core.h>

#include "net/Backoff.h"
#include "net/HostLookup.h"

#include <map>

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

    /** Whether the host of url has had a name that does not exist for the give-up time (and
        still has): its files are left out without being asked for, for its gate would hold each
        of them for up to a minute. */
    bool hostLeadsNowhere (const juce::String& url);

    /** Why an entry of such a host is left out (the log). */
    static const juce::String nowhereReason;

    /** The run was paused this long: the times since a file or a host began to fail do not
        count it (the give-up verdicts go by time the run was going). */
    void leaveOutPause (juce::uint32 pausedMs);

private:
    void forUrl (const juce::String& url);

    juce::String currentUrl;
    Backoff backoff;
    bool lacking = false; // the server refuses the file (see refusesTheFile)
    juce::uint32 lackingSince = 0;
    juce::int64 brokenLength = -1;
    juce::String brokenValidator;
    std::map<juce::String, juce::uint32> hostsWithoutName; // since when (kept from entry to entry)
};

/** Whether the host of url has a name that does not exist, while the distribution server can
    be reached (yes): a line that is down fails every name, and is waited out (no). notYet while
    the questions are asked, on threads of their own. */
hostLookup::Answer nameLeadsNowhere (const juce::String& url);

/** Whether the failed transfer's address leads nowhere, so that asking again will not change
    its answer: the server refuses the file (refusesTheFile), or its host's name does not exist
    (nameLeadsNowhere says yes). */
bool addressLeadsNowhere (const Transfer& failed);
