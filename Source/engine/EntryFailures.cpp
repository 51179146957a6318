#include "EntryFailures.h"

#include "net/HostLookup.h"
#include "net/ServerGate.h"
#include "Settings.h"
#include "net/Transfer.h"

#include <curl/curl.h>

void EntryFailures::forUrl (const juce::String& url)
{
    if (url == currentUrl)
        return;
    auto hosts = std::move (hostsWithoutName);
    *this = {};
    hostsWithoutName = std::move (hosts);
    currentUrl = url;
}

namespace
{
double giveUpMs() { return settings().giveUpSeconds * 1000.0; }
} // namespace

const juce::String EntryFailures::nowhereReason =
    "its address leads nowhere (" + juce::String (curl_easy_strerror (CURLE_COULDNT_RESOLVE_HOST)) + ")";

void EntryFailures::leaveOutPause (juce::uint32 pausedMs)
{
    if (lacking)
        lackingSince += pausedMs;
    for (auto& [host, since] : hostsWithoutName)
        since += pausedMs;
}

EntryFailures::Next EntryFailures::afterTransferFailure (const juce::String& url, const Transfer& failed)
{
    forUrl (url);
    if (failed.cannotWrite())
        return { true, 0, "cannot be written here" };
    if (failed.sentWithoutEnd())
        return { true, 0, "sent by the server without end" };

    const int status = failed.statusCode();
    const auto now = juce::Time::getMillisecondCounter();
    if (failed.transportResult() == CURLE_COULDNT_RESOLVE_HOST)
    {
        // A name that does not exist fails every file of its host alike: once it has failed so
        // for a while, each next file there is left out at its first failure. Anything else
        // (the line may be down) starts the while over.
        const auto host = hostLookup::hostOf (url);
        const auto nowhere = nameLeadsNowhere (url);
        if (nowhere == hostLookup::Answer::no)
            hostsWithoutName.erase (host);
        else if (nowhere == hostLookup::Answer::yes &&
                 (double)(now - hostsWithoutName.emplace (host, now).first->second) >= giveUpMs())
            return { true, 0, nowhereReason };
    }
    else if (refusesTheFile (failed.transportResult(), status))
    {
        // A new version's files can take a moment to reach every server: only a file the server
        // keeps lacking for a while is missing for good.
        if (! lacking)
            lackingSince = now;
        lacking = true;
        if ((double)(now - lackingSince) >= giveUpMs())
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

bool EntryFailures::hostLeadsNowhere (const juce::String& url)
{
    const auto known = hostsWithoutName.find (hostLookup::hostOf (url));
    if (known == hostsWithoutName.end())
        return false;
    const auto nowhere = nameLeadsNowhere (url);
    if (nowhere == hostLookup::Answer::no)
    {
        hostsWithoutName.erase (known);
        return false;
    }
    return (double)(juce::Time::getMillisecondCounter() - known->second) >= giveUpMs();
}

hostLookup::Answer nameLeadsNowhere (const juce::String& url)
{
    using hostLookup::Answer;
    const auto& server = settings().baseUrl;
    const auto host = hostLookup::hostOf (url);
    if (host.isEmpty() || host == hostLookup::hostOf (server))
        return Answer::no;
    const auto name = hostLookup::nameExists (url);
    const auto line = hostLookup::serverReachable (server);
    if (name == Answer::yes || line == Answer::no)
        return Answer::no;
    return name == Answer::no && line == Answer::yes ? Answer::yes : Answer::notYet;
}

bool addressLeadsNowhere (const Transfer& failed)
{
    return refusesTheFile (failed.transportResult(), failed.statusCode()) ||
           (failed.transportResult() == CURLE_COULDNT_RESOLVE_HOST &&
            nameLeadsNowhere (failed.url()) == hostLookup::Answer::yes);
}
