#include "ServerRequests.h"

#include "Settings.h"
#include "ClosedBodies.h"
#include "HttpTransport.h"
#include "ServerGate.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace
{
struct Fetch
{
    http::ResponseHead head;
    juce::MemoryBlock body;
    std::function<bool()> shouldStop;
    std::atomic<size_t>* heldTogether = nullptr;
    size_t mostTogether = 0;
    std::function<void (juce::int64, juce::int64)> onProgress;
};

size_t onHeaderLine (char* data, size_t size, size_t count, void* userdata)
{
    return http::collectHeaderLine (data, size, count, &static_cast<Fetch*> (userdata)->head);
}

size_t onBody (char* data, size_t size, size_t count, void* userdata)
{
    auto& fetch = *static_cast<Fetch*> (userdata);
    const auto n = size * count;
    // No list, Version file or installer comes near this: an endless body (a captive portal,
    // a broken server) ends here instead of filling the memory.
    if (fetch.body.getSize() + n > maxBodyBytes)
        return 0;
    // Fetches side by side share one bound: together they never hold more.
    if (fetch.heldTogether != nullptr && fetch.heldTogether->fetch_add (n) + n > fetch.mostTogether)
    {
        fetch.heldTogether->fetch_sub (n);
        return 0;
    }
    fetch.body.append (data, n);
    return n;
}

/** A worker asked to stop ends its fetch at once. */
int onProgress (void* userdata, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    const auto& fetch = *static_cast<Fetch*> (userdata);
    if (fetch.onProgress)
        fetch.onProgress ((juce::int64)now, total > 0 ? (juce::int64)total : fetch.head.contentLength);
    return juce::Thread::currentThreadShouldExit() || (fetch.shouldStop && fetch.shouldStop()) ? 1 : 0;
}
} // namespace

namespace
{
struct FetchedOnce
{
    ServerResponse response;
    bool endedByClose = false; // whole as far as the transport can tell, but ended only by a close
    juce::String validator;
};

FetchedOnce fetchOnce (const juce::String& url, std::function<bool()> shouldStop, bool sideBySide,
                       bool waitsAtServerGate, SharedBodyBound bound,
                       std::function<void (juce::int64, juce::int64)> progress)
{
    http::initialiseOnce();
    ServerResponse response;
    Fetch fetch;
    fetch.shouldStop = std::move (shouldStop);
    fetch.heldTogether = bound.held;
    fetch.mostTogether = bound.most;
    fetch.onProgress = std::move (progress);

    // Off the message thread, a request waits its turn while the server fails (one probe at a
    // time); the message thread never waits on it.
    auto& gate = ServerGate::forUrl (url);
    const bool gated = waitsAtServerGate && ! juce::MessageManager::existsAndIsCurrentThread();
    bool isProbe = false;
    while (gated && ! gate.tryEnter (isProbe))
    {
        if (juce::Thread::currentThreadShouldExit() || (fetch.shouldStop && fetch.shouldStop()))
            return {};
        juce::Thread::sleep (juce::jlimit (50, 250, gate.msUntilOpen()));
    }

    auto* easy = curl_easy_init();
    if (! http::applyCommonOptions (easy, url, juce::roundToInt (settings().stallSeconds)))
    {
        curl_easy_cleanup (easy);
        if (gated)
            gate.endedWithoutVerdict (isProbe);
        return {};
    }
    curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt (easy, CURLOPT_HEADERDATA, &fetch);
    curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt (easy, CURLOPT_WRITEDATA, &fetch);
    curl_easy_setopt (easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt (easy, CURLOPT_XFERINFODATA, &fetch);
    curl_easy_setopt (easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt (easy, CURLOPT_SHARE, sideBySide ? http::sharedSessions() : http::sharedConnections());
    // Every attempt has an end, also against a server that trickles a byte at a time.
    curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, (long)wholeResponseDeadlineMs);
    const auto result = curl_easy_perform (easy);
    curl_easy_cleanup (easy);
    if (gated)
        gate.requestEnded (isProbe, false, (int)result, fetch.head.status, retryAfterMs (fetch.head.retryAfter));

    // curl ends a body cut short of its announced length, or a chunked body without its last
    // chunk, with an error; a head that never ended is no response at all.
    response.status = fetch.head.status;
    response.transportResult = (int)result;
    response.complete = result == CURLE_OK && fetch.head.complete &&
                        (fetch.head.status == 200 || isErrorStatus (fetch.head.status)) &&
                        (fetch.head.contentLength < 0 || (juce::int64)fetch.body.getSize() == fetch.head.contentLength);
    response.body = std::move (fetch.body);
    const bool endedByClose = response.complete && fetch.head.bodyEndsByClose();
    return { std::move (response), endedByClose, fetch.head.etag + " " + fetch.head.lastModified };
}
} // namespace

ServerResponse fetchWholeResponse (const juce::String& url, std::function<bool()> shouldStop, bool sideBySide,
                                   bool waitsAtServerGate, SharedBodyBound bound,
                                   std::function<void (juce::int64, juce::int64)> progress)
{
    // Without a length, a body that ended by a close may be one cut cleanly: it counts once two
    // fetches in a row end so at the same length. Asked again at once, a few times at most.
    constexpr int fetchesAtMost = 4;
    for (int fetches = 1;; ++fetches)
    {
        auto once = fetchOnce (url, shouldStop, sideBySide, waitsAtServerGate, bound, progress);
        if (! once.endedByClose)
        {
            ClosedBodies::shared().endedOtherwise (url);
            return std::move (once.response);
        }
        if (ClosedBodies::shared().endedAt (url, (juce::int64)once.response.body.getSize(), once.validator))
            return std::move (once.response);
        if (fetches == fetchesAtMost)
        {
            once.response.complete = false;
            return std::move (once.response);
        }
        if (bound.held != nullptr) // the body is dropped: the fetches side by side may hold it again
            bound.held->fetch_sub (once.response.body.getSize());
    }
}

std::unique_ptr<juce::InputStream> openServerStream (const juce::String& url)
{
    auto response = fetchWholeResponse (url);
    if (! response.complete || isErrorStatus (response.status))
        return nullptr;
    return std::make_unique<juce::MemoryInputStream> (std::move (response.body));
}

juce::String serverUrl (const juce::String& rest) { return settings().baseUrl + "/files/software" + rest; }
