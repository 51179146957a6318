#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>

/** An invariant of a harness: a breach aborts, which libFuzzer reports with the input. */
inline void fuzzCheck (bool holds, const char* what)
{
    if (holds)
        return;
    std::fprintf (stderr, "invariant broken: %s\n", what);
    std::abort();
}

/** The input cut into pieces at each byte 0xFE (a byte no well-formed text holds): one list,
    line or file each. */
inline std::vector<std::string> piecesOf (const uint8_t* data, size_t size, size_t count)
{
    std::vector<std::string> pieces (count);
    size_t piece = 0;
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0xfe && piece + 1 < count)
            ++piece;
        else
            pieces[piece] += (char)data[i];
    }
    return pieces;
}

/** JUCE's own checks are logged in this build, not fatal: in a harness each one is a breach
    (a check in String::fromUTF8 means malformed bytes reached a juce::String). Installed before
    the first input. */
struct JuceChecksAbort final : juce::Logger
{
    JuceChecksAbort() { juce::Logger::setCurrentLogger (this); }
    ~JuceChecksAbort() override { juce::Logger::setCurrentLogger (nullptr); } // JUCE checks at exit too
    void logMessage (const juce::String& message) override
    {
        if (message.startsWith ("JUCE Assertion failure") && ! message.contains ("juce_Singleton.h"))
            fuzzCheck (false, message.toRawUTF8());
    }
};
inline JuceChecksAbort juceChecksAbort;
