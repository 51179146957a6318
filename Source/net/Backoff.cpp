/*
 * Turns a count of consecutive failures into a jittered wait, and a Retry-After header into
 * milliseconds that can lengthen that wait.
 */
#include "Backoff.h"

#include "Settings.h"

#include <curl/curl.h>

#include <ctime>

int Backoff::nominalWaitMs (int consecutiveFailures)
{
    const double first = settings().retryFirstSeconds * 1000.0;
    const double cap = juce::jmax (first, settings().retryCapSeconds * 1000.0);
    double wait = first;
    // With a first wait of 1 s and a cap of 60 s, the seventh failure reaches 64 s, cut to 60
    // below.
    for (int i = 1; i < consecutiveFailures && wait < cap; ++i)
        wait *= 2.0;
    return juce::roundToInt (juce::jmin (wait, cap));
}

int Backoff::failed (int retryAfter)
{
    ++failures;
    const auto nominal = nominalWaitMs (failures);
    const auto jittered = juce::roundToInt (nominal * (0.8 + 0.4 * random.nextDouble()));
    // An absent Retry-After (-1) loses to the jittered wait.
    return juce::jmax (jittered, juce::jmin (retryAfter, retryAfterLimitMs));
}

int retryAfterMs (const juce::String& headerValue)
{
    const auto value = headerValue.trim();
    if (value.isEmpty())
        return -1;
    // Seven digits times 1000 could overflow an int, so longer values go straight to the limit.
    if (value.containsOnly ("0123456789"))
        return value.length() > 6 ? Backoff::retryAfterLimitMs
                                  : juce::jmin (value.getIntValue() * 1000, Backoff::retryAfterLimitMs);

    // An HTTP date: the wait is until then (curl reads the date formats HTTP allows).
    const auto when = curl_getdate (value.toRawUTF8(), nullptr);
    if (when < 0)
        return -1;
    const auto seconds = (double)when - (double)std::time (nullptr);
    // A date already past gives 0, not -1; the limit is applied before the cast, so a distant date
    // cannot overflow.
    return seconds <= 0 ? 0 : (int)juce::jmin (seconds * 1000.0, (double)Backoff::retryAfterLimitMs);
}
