#pragma once

#include <juce_core/juce_core.h>

/** For a whole test process: the home folder and the system root point at stand-ins of their
    own, so that a test that forgets to give the program its own folders writes there instead of
    into the real home or the real /Library, and is caught. Tests give the program their own
    folders (DistributionFixture); whatever lands here was written outside them. */
class OutsideWatch
{
public:
    OutsideWatch();
    ~OutsideWatch();

    /** Files and folders written into the stand-ins so far (relative paths). */
    juce::StringArray writtenOutside() const;

private:
    juce::File folder;
};
