#include "FreedMemory.h"

#include <juce_core/juce_core.h>

#if defined(__linux__)
#include <malloc.h>
#endif

void returnFreedMemoryNowAndThen()
{
#if defined(__linux__)
    // Each look walks the heap's free lists: a millisecond or two on a heap of 200 MB.
    constexpr juce::uint32 everyMs = 2000;
    static juce::uint32 last = 0;
    const auto now = juce::Time::getMillisecondCounter();
    if (now - last < everyMs)
        return;
    last = now;
    malloc_trim (0);
#endif
}
