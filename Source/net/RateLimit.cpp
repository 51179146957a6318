#include "RateLimit.h"

RateLimit& RateLimit::forAllTransfers()
{
    static auto* limit = new RateLimit(); // never destroyed: the lanes' threads may outlive statics
    return *limit;
}

void RateLimit::limitTo (juce::int64 bytesPerSecond)
{
    const std::lock_guard<std::mutex> hold (lock);
    rate = juce::jmax ((juce::int64)0, bytesPerSecond);
    tokens = 0.0;        // a new limit starts from an empty bucket: no burst at the old rate
    lastRefillMs = -1.0; // the next look starts its clock
}

juce::int64 RateLimit::bytesPerSecond() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return rate;
}

void RateLimit::refill (double nowMs)
{
    const auto capacity = juce::jmax ((double)rate * burstMs / 1000.0, 16384.0);
    if (lastRefillMs < 0.0)
        lastRefillMs = nowMs;
    if (nowMs > lastRefillMs)
        tokens = juce::jmin (capacity, tokens + (double)rate * (nowMs - lastRefillMs) / 1000.0);
    lastRefillMs = juce::jmax (lastRefillMs, nowMs);
}

bool RateLimit::take (juce::int64 bytes, double nowMs)
{
    const std::lock_guard<std::mutex> hold (lock);
    if (rate <= 0)
        return true;
    refill (nowMs);
    if (tokens <= 0.0)
        return false;
    tokens -= (double)bytes;
    return true;
}

int RateLimit::msUntilAvailable (double nowMs)
{
    const std::lock_guard<std::mutex> hold (lock);
    if (rate <= 0)
        return 0;
    refill (nowMs);
    if (tokens > 0.0)
        return 0;
    return juce::jmax (1, (int)std::ceil ((1.0 - tokens) * 1000.0 / (double)rate));
}
