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
    set (someone who sets one means it): libcurl decides, from the variables. Kept for five
    minutes per scheme and host (ProxyAnswers): a script that does not answer in time means a
    direct connection. Any thread. */
std::optional<juce::String> forUrl (const juce::String& url);

/** What the log should hear of the system's proxy settings since the last call (a script that
    gave no answer in time). The message thread. */
juce::StringArray takeNotes();

enum class Kind
{
    http, // an HTTP or HTTPS proxy: either is reached by CONNECT
    socks
};

/** One proxy in libcurl's form; a proxy without a usable host is none (nullopt). */
std::optional<juce::String> asCurlProxy (Kind kind, const juce::String& host, int port);
} // namespace systemProxy
