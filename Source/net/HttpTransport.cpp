#include "HttpTransport.h"
#include "SharedTrust.h"

#include "Settings.h"
#include "SystemProxy.h"
#include "system/OutsideText.h"

#include <mutex>

namespace http
{
void initialiseOnce()
{
    static std::once_flag once;
    std::call_once (once, [] { curl_global_init (CURL_GLOBAL_ALL); });
}

namespace
{
CURLSH* makeShare (bool connections)
{
    initialiseOnce();
    auto* s = curl_share_init();
    // One lock per kind of data and share; the userdata tells the two shares apart.
    static std::mutex locks[2][CURL_LOCK_DATA_LAST];
    auto* mine = locks[connections ? 1 : 0];
    curl_share_setopt (s, CURLSHOPT_USERDATA, mine);
    curl_share_setopt (
        s, CURLSHOPT_LOCKFUNC,
        +[] (CURL*, curl_lock_data data, curl_lock_access, void* user)
        { static_cast<std::mutex*> (user)[data].lock(); });
    curl_share_setopt (
        s, CURLSHOPT_UNLOCKFUNC,
        +[] (CURL*, curl_lock_data data, void* user) { static_cast<std::mutex*> (user)[data].unlock(); });
    curl_share_setopt (s, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt (s, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    if (connections)
        curl_share_setopt (s, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    return s;
}
} // namespace

CURLSH* sharedConnections()
{
    static CURLSH* share = makeShare (true);
    return share;
}

CURLSH* sharedSessions()
{
    static CURLSH* share = makeShare (false);
    return share;
}

bool applyCommonOptions (CURL* easy, const juce::String& url, int lowSpeedSeconds)
{
    curl_easy_setopt (easy, CURLOPT_URL, url.toRawUTF8());
    curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
    // A redirect never leaves HTTPS for plain HTTP, nor HTTP(S) for another protocol. An older
    // libcurl that does not know these options would allow more: then nothing is fetched.
    const bool safe = curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                      curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR,
                                        url.startsWithIgnoreCase ("https:") ? "https" : "http,https") == CURLE_OK;
    curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt (easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt (easy, CURLOPT_HTTP_VERSION, (long)CURL_HTTP_VERSION_2TLS);
    curl_easy_setopt (easy, CURLOPT_PIPEWAIT, 1L); // share an HTTP/2 connection rather than open another
    curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long)(settings().connectTimeoutSeconds * 1000.0));
    curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, (long)juce::jmax (1, lowSpeedSeconds));
    curl_easy_setopt (easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt (easy, CURLOPT_USERAGENT, "solVarineInstaller");
    curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, collectHeaderLine);
    // No file of the library comes near a terabyte: a length announced past it is refused by
    // libcurl itself (a body without one is cut off by the transfer, see unannouncedBytesAtMost).
    curl_easy_setopt (easy, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)1 << 40);
    // The proxy the system's settings name (macOS) where no proxy variable is set; else libcurl
    // takes the variables.
    if (const auto proxy = systemProxy::forUrl (url))
        curl_easy_setopt (easy, CURLOPT_PROXY, proxy->toRawUTF8());
    // A proxy's answer to CONNECT is not the server's: it never reaches the head parsed.
    curl_easy_setopt (easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    sharedTrust::use (easy);
    return safe;
}

void ResponseHead::addLine (const char* data, size_t size)
{
    // The line ends in CR LF, which is no text of its own.
    while (size > 0 && (data[size - 1] == '\n' || data[size - 1] == '\r'))
        --size;
    // A line that is not well-formed text is ignored (a proxy's, a portal's or a server's own).
    const auto text = outsideText::decode (data, size);
    if (! text)
        return;
    const auto line = text->trimEnd();
    if (line.startsWithIgnoreCase ("HTTP/"))
    {
        *this = {};
        status = outsideText::intValueOf (line.fromFirstOccurrenceOf (" ", false, false));
        http1 = line.startsWithIgnoreCase ("HTTP/1.");
        return;
    }
    if (line.isEmpty())
    {
        // A 1xx interim answer or a redirect is followed by another head.
        complete = status >= 200 && ! (status >= 300 && status < 400);
        return;
    }

    const auto name = line.upToFirstOccurrenceOf (":", false, false).trim();
    const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
    if (name.equalsIgnoreCase ("content-length"))
        contentLength = lengthFrom (value);
    else if (name.equalsIgnoreCase ("etag"))
        etag = value;
    else if (name.equalsIgnoreCase ("last-modified"))
        lastModified = value;
    else if (name.equalsIgnoreCase ("content-range"))
        contentRange = value;
    else if (name.equalsIgnoreCase ("retry-after"))
        retryAfter = value;
    else if (name.equalsIgnoreCase ("accept-ranges"))
        acceptsRanges = value.containsIgnoreCase ("bytes");
    else if (name.equalsIgnoreCase ("transfer-encoding"))
        chunked = value.containsIgnoreCase ("chunked");
}

juce::int64 lengthFrom (const juce::String& digits)
{
    // Up to 18 digits always fit in 64 bits; a longer length is no length (as libcurl takes it).
    if (digits.isEmpty() || digits.length() > 18 || ! digits.containsOnly ("0123456789"))
        return -1;
    return digits.getLargeIntValue();
}

size_t collectHeaderLine (char* data, size_t size, size_t count, void* head)
{
    static_cast<ResponseHead*> (head)->addLine (data, size * count);
    return size * count;
}

bool parseContentRange (const juce::String& text, juce::int64& first, juce::int64& last, juce::int64& total)
{
    const auto t = text.trim();
    if (! t.startsWithIgnoreCase ("bytes "))
        return false;
    const auto span = t.substring (6).upToFirstOccurrenceOf ("/", false, false).trim();
    const auto size = t.fromFirstOccurrenceOf ("/", false, false).trim();
    const auto a = span.upToFirstOccurrenceOf ("-", false, false);
    const auto b = span.fromFirstOccurrenceOf ("-", false, false);
    for (auto& number : { a, b, size })
        if (lengthFrom (number) < 0)
            return false;
    first = a.getLargeIntValue();
    last = b.getLargeIntValue();
    total = size.getLargeIntValue();
    return first <= last && last < total;
}
} // namespace http
