#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

/** A whole response, fetched on the calling thread: complete only with a full head and the
    whole body (the announced length, or a clean end where none was announced). */
struct ServerResponse
{
    bool complete = false;
    int status = 0;
    int transportResult = 0; // curl's result (CURLcode): a redirect loop or a refused scheme
    juce::MemoryBlock body;
};

/** The most a whole response may hold, and the longest an attempt at one may take. */
constexpr size_t maxBodyBytes = 256u * 1024u * 1024u;
constexpr int wholeResponseDeadlineMs = 10 * 60 * 1000;

/** Bodies fetched side by side that together hold at most `most` bytes: `held` counts what
    they hold (each fetch adds its body's bytes; the holder takes them off when it lets the
    body go). A body that would pass it ends there (incomplete). */
struct SharedBodyBound
{
    std::atomic<size_t>* held = nullptr;
    size_t most = 0;
};

/** Fetches url with a plain GET (while the server fails, off the message thread, after its
    turn at the server's gate unless the user asked for it); a worker asked to stop, or shouldStop answering true, ends
   it at once (incomplete). Fetches made side by side on several threads say so (sideBySide).
   onProgress hears, on the fetching thread, the body's bytes so far and its announced length
   (-1 when none is known) as they come. */
ServerResponse fetchWholeResponse (const juce::String& url, std::function<bool()> shouldStop = {},
                                   bool sideBySide = false, bool waitsAtServerGate = true, SharedBodyBound bound = {},
                                   std::function<void (juce::int64 received, juce::int64 announced)> onProgress = {});

/** The body of a complete response, read into memory first, as a stream. A cut response or
    an HTTP error status (400 and above) is no file: it counts as no stream, like a failed
    connection. */
std::unique_ptr<juce::InputStream> openServerStream (const juce::String& url);

/** True when a response status is an HTTP error (400 and above). */
inline bool isErrorStatus (int status) { return status >= 400; }

/** base URL + "/files/software" + rest. */
juce::String serverUrl (const juce::String& rest);

/** Whole mebibytes, truncated toward zero. */
inline juce::int64 toWholeMebibytes (juce::int64 bytes) { return (juce::int64) (bytes / 1024.0 / 1024.0); }
