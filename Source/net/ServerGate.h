#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

#include "Backoff.h"

/** A server's own back-off, shared by every request of the program to that server (one gate
    for each host: a sound-file server that cannot be reached never holds back the main one).
    While the server fails (answers 5xx or 429, or refuses or times out connections), one request
    at a time probes it, after a wait that grows with each failed probe; every other request
    waits at the gate. So an outage costs the server about the same few requests however many
    transfers are in flight. The first answer that is not a server failure opens the gate for
    all. Any thread. */
class ServerGate
{
public:
    /** The gate of the server a URL names (its scheme, host and port). Gates live as long as
        the program. */
    static ServerGate& forUrl (const juce::String& url);

    /** Every gate back to open (tests). */
    static void resetAll();

    /** Whether a request may start now. While the server fails, one caller at a time is let
        through as the probe (isProbe true); it must report how it ended. */
    bool tryEnter (bool& isProbe);

    /** Milliseconds until the next probe may start (0 when the gate is open). */
    int msUntilOpen() const;

    /** How a request ended: the server failed it (retryAfterMs from its answer, or -1), it
        answered, or neither (cancelled, or a failure on our side). */
    void serverFailed (bool wasProbe, int retryAfterMs = -1);
    void serverAnswered (bool wasProbe);
    void endedWithoutVerdict (bool wasProbe);

    /** Tells the gate how a request ended (curl's result and the status, 0 without a response):
        one of the three above. True when the server failed it. */
    bool requestEnded (bool wasProbe, bool cancelled, int curlResult, int status, int retryAfterMs);

    bool isFailing() const;

    /** Back to open (tests; a new server). */
    void reset();

private:
    mutable std::mutex lock;
    bool failing = false;
    bool probeInFlight = false;
    juce::uint32 nextProbeAt = 0;
    Backoff backoff;
};

/** Whether a request that ended with this curl result and status was failed by the server
    (and not by the file asked for, or by us). */
bool isServerFailure (int curlResult, int status);

/** Whether the server refused this one file in a way that asking again will not change (the
    file is not there, not for us, or its address leads nowhere): 404 and 410, the other
    client errors but for time-outs and rate limits, a redirect without a target or in a loop,
    an address whose scheme or form the transport refuses. A server that names a file so for a
    while lacks it for good. */
bool refusesTheFile (int curlResult, int status);
