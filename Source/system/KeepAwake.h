#pragma once

#include <juce_core/juce_core.h>

/** While a run is going the computer does not idle to sleep, and on macOS App Nap leaves the
    run's timers alone: a power assertion and an activity there, an idle inhibitor from logind on
    Linux where the system has one. Taken and let go on a change only. Message thread. */
class KeepAwake
{
public:
    KeepAwake() = default;
    ~KeepAwake() { holdWhile (false); }

    /** Holds the computer awake while `going` is true. */
    void holdWhile (bool going);

    bool isHeld() const noexcept { return held; }

private:
    bool held = false;
#if JUCE_MAC
    juce::uint32 assertion = 0; // IOPMAssertionID
    void* activity = nullptr;   // the NSProcessInfo activity, retained
#else
    int inhibitor = -1; // logind's inhibitor: held while this descriptor is open
#endif
    JUCE_DECLARE_NON_COPYABLE (KeepAwake)
};
