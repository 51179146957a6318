/*
 * Keeps one back-off gate per server in a map shared by the program and sorts ended requests into
 * server failure, answer or neither. A caller finds its gate with forUrl, asks tryEnter before it
 * starts, and hands the isProbe it got back to requestEnded or one of the three reports. A probe
 * that never reports would hold the probe slot. The two free functions at the end judge a curl
 * result and status without touching a gate.
 */
#include "ServerGate.h"

#include <curl/curl.h>

#include <map>
#include <memory>

namespace
{
struct Gates
{
    std::mutex lock;
    // Entries are not erased, so the references forUrl hands out stay valid after the map's lock
    // is released.
    std::map<juce::String, std::unique_ptr<ServerGate>> byServer;
};

Gates& gates()
{
    static Gates all;
    return all;
}

/** "scheme://host:port" of a URL, in lower case: what a gate is kept for. */
juce::String serverOf (const juce::String& url)
{
    const auto afterScheme = url.indexOf ("://");
    if (afterScheme < 0)
        return {};
    const auto rest = url.substring (afterScheme + 3);
    auto authority = rest.upToFirstOccurrenceOf ("/", false, false)
                         .upToFirstOccurrenceOf ("?", false, false)
                         .upToFirstOccurrenceOf ("#", false, false);
    return (url.substring (0, afterScheme + 3) + authority.fromLastOccurrenceOf ("@", false, false)).toLowerCase();
}
} // namespace

ServerGate& ServerGate::forUrl (const juce::String& url)
{
    auto& all = gates();
    const std::lock_guard<std::mutex> guard (all.lock);
    auto& gate = all.byServer[serverOf (url)];
    if (gate == nullptr)
        gate = std::make_unique<ServerGate>();
    return *gate;
}

void ServerGate::resetAll()
{
    auto& all = gates();
    const std::lock_guard<std::mutex> guard (all.lock);
    for (auto& [server, gate] : all.byServer)
        gate->reset();
}

bool ServerGate::tryEnter (bool& isProbe)
{
    const std::lock_guard<std::mutex> guard (lock);
    isProbe = false;
    if (! failing)
        return true;
    // The signed difference survives the wrap of the 32-bit counter: a probe due at 100, seen at
    // 4294967290, is 106 ms away.
    if (probeInFlight || (int)(nextProbeAt - juce::Time::getMillisecondCounter()) > 0)
        return false;
    // Set under the same lock as the test above, so two threads cannot both become the probe.
    probeInFlight = true;
    isProbe = true;
    return true;
}

int ServerGate::msUntilOpen() const
{
    const std::lock_guard<std::mutex> guard (lock);
    if (! failing)
        return 0;
    // Also 0 while a due probe is under way, when tryEnter still refuses.
    return juce::jmax (0, (int)(nextProbeAt - juce::Time::getMillisecondCounter()));
}

void ServerGate::serverFailed (bool wasProbe, int retryAfterMs)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Requests that were under way when the server began to fail tell nothing new: only the
    // first failure and failed probes lengthen the wait.
    if (failing && ! wasProbe)
    {
        // With the probe due at 10000, a late answer at 5000 asking for 8000 ms moves it to 13000.
        if (retryAfterMs > 0)
            nextProbeAt = juce::jmax (nextProbeAt, juce::Time::getMillisecondCounter() + (juce::uint32)retryAfterMs);
        return;
    }
    failing = true;
    probeInFlight = false;
    nextProbeAt = juce::Time::getMillisecondCounter() + (juce::uint32)backoff.failed (retryAfterMs);
}

void ServerGate::serverAnswered (bool)
{
    const std::lock_guard<std::mutex> guard (lock);
    failing = false;
    probeInFlight = false;
    backoff.reset();
}

// Frees the probe slot but leaves the failure and the wait as they are, so the next caller can
// probe in its place.
void ServerGate::endedWithoutVerdict (bool wasProbe)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (wasProbe)
        probeInFlight = false;
}

bool ServerGate::requestEnded (bool wasProbe, bool cancelled, int curlResult, int status, int retryAfterMs)
{
    // The status outweighs curl's result: a 200 whose body was cut short (CURLE_PARTIAL_FILE)
    // still counts as an answer.
    const bool failed = ! cancelled && isServerFailure (curlResult, status);
    if (failed)
        serverFailed (wasProbe, retryAfterMs);
    else if (! cancelled && status != 0)
        serverAnswered (wasProbe);
    else
        endedWithoutVerdict (wasProbe);
    return failed;
}

bool ServerGate::isFailing() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return failing;
}

void ServerGate::reset()
{
    const std::lock_guard<std::mutex> guard (lock);
    // nextProbeAt may stay stale: it is read only while failing is set, and serverFailed renews it
    // when that begins.
    failing = false;
    probeInFlight = false;
    backoff.reset();
}

// For a redirect, status 0 is passed on so that curl's result alone decides: a 302 that ended in
// CURLE_COULDNT_CONNECT gives false, one in CURLE_TOO_MANY_REDIRECTS true.
bool refusesTheFile (int curlResult, int status)
{
    if (status >= 400 && status < 500)
        return status != 408 && status != 425 && status != 429;
    // A redirect curl could not follow (no Location) is the answer; one whose target could not
    // be reached (a mirror down for a while) is not.
    if (status >= 300 && status < 400)
        return ! isServerFailure (curlResult, 0);
    switch (curlResult)
    {
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return true;
        default:
            return false;
    }
}

bool isServerFailure (int curlResult, int status)
{
    if (status >= 500 || status == 429)
        return true;
    if (status != 0)
        return false;
    // No answer at all: the server could not be reached, or did not answer in time.
    switch (curlResult)
    {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_PARTIAL_FILE:
            return true;
        default:
            return false;
    }
}
