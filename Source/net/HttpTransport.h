#pragma once

#include <juce_core/juce_core.h>

#include <curl/curl.h>

/** What every request of the program shares, on libcurl: a plain GET, redirects only within
    HTTP(S), certificate checks, the connect time-out and lowest-speed limit from the settings,
    and HTTP/2 where the server offers it. */
namespace http
{
/** Makes sure libcurl is initialised once for the whole program. Any thread. */
void initialiseOnce();

/** Connections, TLS sessions and name look-ups shared by the requests made one after the other
    outside the transfer thread (the Version file, the lists, the installer), so that they reuse
    a connection instead of paying a new handshake each. libcurl does not let two threads use
    shared connections at the same time: requests made side by side take sharedSessions(). */
CURLSH* sharedConnections();

/** TLS sessions and name look-ups only, for requests made side by side on several threads. */
CURLSH* sharedSessions();

/** Sets the shared options on an easy handle for a GET of url. False when a rule that keeps
    the request safe (the protocols allowed, also on redirect) could not be set: the request
    must not be made. */
bool applyCommonOptions (CURL* easy, const juce::String& url, int lowSpeedSeconds);

/** The head of the last response, built from curl's header callback. A redirect's head is
    replaced by the next one; complete only once the blank line that ends the block arrived. */
struct ResponseHead
{
    int status = 0;
    juce::int64 contentLength = -1;
    juce::String etag, lastModified, contentRange, retryAfter;
    bool acceptsRanges = false; // "Accept-Ranges: bytes": the server can send parts of the file
    bool http1 = false;         // an HTTP/1.x answer, whose body may end only by a close
    bool chunked = false;       // "Transfer-Encoding: chunked": the body's end is marked
    bool complete = false;

    /** The body ends where the server closes the connection: nothing tells it from a connection
        cut cleanly. */
    bool bodyEndsByClose() const { return http1 && ! chunked && contentLength < 0; }

    /** Takes one header line as curl hands it over (with its line end). */
    void addLine (const char* data, size_t size);
};

/** A length as a server writes it (decimal digits), or -1 when it is none or would not fit. */
juce::int64 lengthFrom (const juce::String& digits);

/** curl's header callback, for a ResponseHead passed as userdata. */
size_t collectHeaderLine (char* data, size_t size, size_t count, void* head);

/** The first byte, last byte and total length of a "bytes a-b/total" Content-Range; false when
    the text is not of that form. */
bool parseContentRange (const juce::String& text, juce::int64& first, juce::int64& last, juce::int64& total);
} // namespace http
