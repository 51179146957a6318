#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The proxy the system's network settings name for a request. An app started from the Finder
    has no proxy variables, so on macOS the program asks the system itself: a proxy named for
    HTTPS or HTTP (or SOCKS), or an auto-configuration script (fetched once in a while and run
    by the system for each host). Elsewhere libcurl takes the usual variables (https_proxy,
    no_proxy) and nothing is asked here. */
namespace systemProxy
{
/** The proxy for url in libcurl's form: "http://host:port" or "socks5h://host:port". nullopt:
    the system names none, or a direct connection, or a proxy variable for the URL's scheme is
    set (someone who sets one means it): libcurl decides, from the variables. Cached for five minutes per scheme and
    host: the settings change when the user changes networks. Any thread; one thread asks the
    system at a time, and an ask may wait for the script (five seconds at most). */
std::optional<juce::String> forUrl (const juce::String& url);

enum class Kind
{
    http, // an HTTP or HTTPS proxy: either is reached by CONNECT
    socks
};

/** One proxy in libcurl's form; a proxy without a usable host is none (nullopt). */
std::optional<juce::String> asCurlProxy (Kind kind, const juce::String& host, int port);
} // namespace systemProxy
