#include "EntryFailures.h"

#include "net/ServerGate.h"
#include "Settings.h"
#include "net/Transfer.h"

#include <curl/curl.h>

void EntryFailures::forUrl (const juce::String& url)
{
    if (url == currentUrl)
        return;
    *this = {};
    currentUrl = url;
}

EntryFailures::Next EntryFailures::afterTransferFailure (const juce::String& url, const Transfer& failed)
{
    forUrl (url);
    if (failed.cannotWrite())
        return { true, 0, "cannot be written here" };
    if (failed.sentWithoutEnd())
        return { true, 0, "sent by the server without end" };

    const int status = failed.statusCode();
    if (refusesTheFile (failed.transportResult(), status))
    {
        // A new version's files can take a moment to reach every server: only a file the server
        // keeps lacking for a while is missing for good.
        const auto now = juce::Time::getMillisecondCounter();
        if (! lacking)
            lackingSince = now;
        lacking = true;
        if ((double)(now - lackingSince) >= settings().giveUpSeconds * 1000.0)
            return { true, 0,
                     status == 404 || status == 410 ? "not on the server (HTTP " + juce::String (status) + ")"
                     : status != 0                  ? "refused by the server (HTTP " + juce::String (status) + ")"
                                                    : "its address leads nowhere (" +
                                         juce::String (curl_easy_strerror ((CURLcode)failed.transportResult())) + ")" };
    }
    else if (status != 0)
        lacking = false;

    // While the server fails for everyone, the server's gate holds the retry; a file that fails
    // while the server serves the others waits its own growing waits.
    if (failed.serverFailed() && ServerGate::forUrl (url).isFailing())
        return { false, 0, {} };
    if (failed.madeProgress())
        backoff.reset();
    return { false, backoff.failed (failed.retryAfterMs()), {} };
}

EntryFailures::Next EntryFailures::afterBrokenPackage (const juce::String& url, juce::int64 length,
                                                       const juce::String& validator)
{
    forUrl (url);
    if (length >= 0 && length == brokenLength && validator == brokenValidator)
        return { true, 0, "damaged on the server" };
    brokenLength = length;
    brokenValidator = validator;
    return { false, backoff.failed(), {} };
}
