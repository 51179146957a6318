#include "SystemProxy.h"
#include "system/OutsideText.h"

#include "HttpTransport.h"
#include "ProxyAnswers.h"

#include <cstdlib>

#if JUCE_MAC
#include <CFNetwork/CFNetwork.h>
#include <CoreFoundation/CoreFoundation.h>
#endif

namespace systemProxy
{
std::optional<juce::String> asCurlProxy (Kind kind, const juce::String& host, int port)
{
    // A host from the settings or a script goes into a URL: only a plain name or address.
    if (host.isEmpty() || ! host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_:[]"))
        return std::nullopt;
    // A bare IPv6 address needs brackets, or its colons could not be told from the one before the
    // port.
    const auto bracketed = host.containsChar (':') && ! host.startsWithChar ('[') ? "[" + host + "]" : host;
    // With socks5h the proxy resolves the target's name, not this machine.
    const auto scheme = kind == Kind::socks ? "socks5h://" : "http://";
    // Used when the port is missing (intOf gives 0) or outside 1 to 65535.
    const auto defaultPort = kind == Kind::socks ? 1080 : 8080;
    return juce::String (scheme) + bracketed + ":" + juce::String (port > 0 && port < 65536 ? port : defaultPort);
}

#if JUCE_MAC
namespace
{
// A missing value or one of another type gives an empty string, which asCurlProxy then rejects as
// a host and fromScript as a script.
juce::String stringOf (CFTypeRef value)
{
    if (value == nullptr || CFGetTypeID (value) != CFStringGetTypeID())
        return {};
    const auto s = (CFStringRef)value;
    // The worst case for UTF-8, plus one byte for the closing zero that CFStringGetCString writes.
    const auto size = CFStringGetMaximumSizeForEncoding (CFStringGetLength (s), kCFStringEncodingUTF8) + 1;
    juce::HeapBlock<char> buffer ((size_t)size, true);
    return CFStringGetCString (s, buffer, size, kCFStringEncodingUTF8) ? juce::String::fromUTF8 (buffer)
                                                                       : juce::String();
}

int intOf (CFTypeRef value)
{
    int n = 0;
    if (value != nullptr && CFGetTypeID (value) == CFNumberGetTypeID())
        CFNumberGetValue ((CFNumberRef)value, kCFNumberIntType, &n);
    return n;
}

/** The auto-configuration script at url (http, https or file), fetched directly. */
juce::String fetchScript (const juce::String& url)
{
    http::initialiseOnce();
    auto* easy = curl_easy_init();
    if (easy == nullptr)
        return {};
    std::string body;
    curl_easy_setopt (easy, CURLOPT_URL, url.toRawUTF8());
    curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (easy, CURLOPT_PROXY, "");
    curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt (easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt (easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt (
        easy, CURLOPT_WRITEFUNCTION,
        +[] (char* data, size_t, size_t n, void* user) -> size_t
        {
            auto& b = *static_cast<std::string*> (user);
            if (b.size() + n > (1u << 20)) // a script is a few kilobytes
                return 0;
            b.append (data, n);
            return n;
        });
    const auto result = curl_easy_perform (easy);
    long status = 0;
    curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup (easy);
    if (result != CURLE_OK || (status != 0 && status != 200))
        return {};
    return outsideText::decode (body.data(), body.size()).value_or (juce::String());
}

// Declared early because fromScript and fromList call each other. mayRunScript ends the recursion
// after one level: a script's result cannot start another script.
std::optional<juce::String> fromList (CFArrayRef proxies, CFURLRef target, bool mayRunScript);

/** Runs an auto-configuration script for the target: the proxies it names, in order. */
std::optional<juce::String> fromScript (const juce::String& script, CFURLRef target)
{
    if (script.isEmpty())
        return std::nullopt;
    auto text = CFStringCreateWithCString (nullptr, script.toRawUTF8(), kCFStringEncodingUTF8);
    if (text == nullptr)
        return std::nullopt;
    CFErrorRef error = nullptr;
    auto proxies = CFNetworkCopyProxiesForAutoConfigurationScript (text, target, &error);
    CFRelease (text);
    // The error object belongs to the caller and must be released even though its content is not
    // used.
    if (error != nullptr)
        CFRelease (error);
    if (proxies == nullptr)
        return std::nullopt;
    auto chosen = fromList (proxies, target, false);
    // Only now may the list go: fromList reads dictionaries the array owns, while its result is a
    // string of its own.
    CFRelease (proxies);
    return chosen;
}

std::optional<juce::String> fromList (CFArrayRef proxies, CFURLRef target, bool mayRunScript)
{
    for (CFIndex i = 0; i < CFArrayGetCount (proxies); ++i)
    {
        const auto proxy = (CFDictionaryRef)CFArrayGetValueAtIndex (proxies, i);
        // Entries of an unexpected type are passed over, not taken as the end of the list.
        if (proxy == nullptr || CFGetTypeID (proxy) != CFDictionaryGetTypeID())
            continue;
        const auto type = (CFStringRef)CFDictionaryGetValue (proxy, kCFProxyTypeKey);
        const auto host = stringOf (CFDictionaryGetValue (proxy, kCFProxyHostNameKey));
        const int port = intOf (CFDictionaryGetValue (proxy, kCFProxyPortNumberKey));
        std::optional<juce::String> chosen;
        // CFEqual must not be given a null reference, so this comes before the comparisons.
        if (type == nullptr)
            continue;
        if (CFEqual (type, kCFProxyTypeNone))
            return std::nullopt; // direct: libcurl's own choice (no variables: direct as well)
        if (CFEqual (type, kCFProxyTypeHTTP) || CFEqual (type, kCFProxyTypeHTTPS))
            chosen = asCurlProxy (Kind::http, host, port);
        else if (CFEqual (type, kCFProxyTypeSOCKS))
            chosen = asCurlProxy (Kind::socks, host, port);
        else if (mayRunScript && CFEqual (type, kCFProxyTypeAutoConfigurationURL))
        {
            // Borrowed from the dictionary under Core Foundation's Get rule, so it is not released
            // here.
            const auto scriptUrl = (CFURLRef)CFDictionaryGetValue (proxy, kCFProxyAutoConfigurationURLKey);
            if (scriptUrl != nullptr && CFGetTypeID (scriptUrl) == CFURLGetTypeID())
                chosen = fromScript (fetchScript (stringOf (CFURLGetString (scriptUrl))), target);
        }
        else if (mayRunScript && CFEqual (type, kCFProxyTypeAutoConfigurationJavaScript))
            chosen =
                fromScript (stringOf (CFDictionaryGetValue (proxy, kCFProxyAutoConfigurationJavaScriptKey)), target);
        if (chosen)
            return chosen; // the first that can be used, as the system orders them
    }
    return std::nullopt;
}

std::optional<juce::String> askTheSystem (const juce::String& url)
{
    auto settings = CFNetworkCopySystemProxySettings();
    if (settings == nullptr)
        return std::nullopt;
    std::optional<juce::String> chosen;
    if (auto target = CFURLCreateWithBytes (nullptr, (const UInt8*)url.toRawUTF8(), (CFIndex)url.getNumBytesAsUTF8(),
                                            kCFStringEncodingUTF8, nullptr))
    {
        if (auto proxies = CFNetworkCopyProxiesForURL (target, settings))
        {
            chosen = fromList (proxies, target, true);
            CFRelease (proxies);
        }
        CFRelease (target);
    }
    CFRelease (settings);
    return chosen;
}
/** The system's answers, each kept five minutes: the settings change when the user changes
    networks. A script (fetched in five seconds at most) that has not answered in eight means
    a direct connection. */
ProxyAnswers& answers()
{
    static ProxyAnswers kept ([] (const juce::String& server) { return askTheSystem (server + "/"); }, 8000,
                              5 * 60 * 1000);
    return kept;
}
} // namespace
#endif

juce::StringArray takeNotes()
{
#if JUCE_MAC
    return answers().takeNotes();
#else
    return {};
#endif
}

std::optional<juce::String> forUrl ([[maybe_unused]] const juce::String& url)
{
#if JUCE_MAC
    // The variables libcurl reads for this scheme (it never reads HTTP_PROXY in capitals).
    const bool https = url.startsWithIgnoreCase ("https:");
    for (auto* variable :
         { https ? "https_proxy" : "http_proxy", https ? "HTTPS_PROXY" : "", "all_proxy", "ALL_PROXY" })
        if (const char* value = *variable != 0 ? std::getenv (variable) : nullptr; value != nullptr && *value != 0)
            return std::nullopt;
    // The proxy depends on the scheme and host only (a script is asked with the whole URL, but
    // chooses by host in practice): one answer per server every five minutes.
    const auto server = url.upToFirstOccurrenceOf ("/", false, false) + "//" +
                        url.fromFirstOccurrenceOf ("//", false, false).upToFirstOccurrenceOf ("/", false, false);
    return answers().forServer (server);
#else
    return std::nullopt;
#endif
}
} // namespace systemProxy
