#include "ServerRequests.h"

#include "Settings.h"

std::unique_ptr<juce::InputStream> openServerStream (const juce::String& url)
{
    int status = 0;
    auto stream = juce::URL (url).createInputStream (
        juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress).withStatusCode (&status));
    if (stream != nullptr && isErrorStatus (status))
        return nullptr;
    return stream;
}

juce::String serverUrl (const juce::String& rest) { return settings().baseUrl + "/files/software" + rest; }
