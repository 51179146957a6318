#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** A whole response, fetched on the calling thread: complete only with a full head and the
    whole body (the announced length, or a clean end where none was announced). */
struct ServerResponse
{
    bool complete = false;
    int status = 0;
    juce::MemoryBlock body;
};

/** The most a whole response may hold, and the longest an attempt at one may take. */
constexpr size_t maxBodyBytes = 256u * 1024u * 1024u;
constexpr int wholeResponseDeadlineMs = 10 * 60 * 1000;

/** Fetches url with a plain GET (while the server fails, off the message thread, after its
    turn at the server's gate unless the user asked for it); a worker asked to stop, or shouldStop answering true, ends
   it at once (incomplete). Fetches made side by side on several threads say so (sideBySide). */
ServerResponse fetchWholeResponse (const juce::String& url, std::function<bool()> shouldStop = {},
                                   bool sideBySide = false, bool waitsAtServerGate = true);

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
