#pragma once

#include <juce_core/juce_core.h>

/** Opens a plain GET stream on a URL with JUCE's default options. A response with an HTTP error
    status (400 and above) is no file: it counts as no stream, like a failed connection. */
std::unique_ptr<juce::InputStream> openServerStream (const juce::String& url);

/** True when a response status is an HTTP error (400 and above). */
inline bool isErrorStatus (int status) { return status >= 400; }

/** base URL + "/files/software" + rest. */
juce::String serverUrl (const juce::String& rest);

/** Whole mebibytes, truncated toward zero. */
inline juce::int64 toWholeMebibytes (juce::int64 bytes) { return (juce::int64) (bytes / 1024.0 / 1024.0); }
