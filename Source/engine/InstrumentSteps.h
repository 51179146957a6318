#pragma once

#include <juce_core/juce_core.h>

class MainComponent;
struct file5formats;

/** While the main package comes and is unpacked: the first instrument packages, beside it (they
    wait in the preliminary folder for the instrument walk). */
void fetchFirstInstrumentsAhead (MainComponent* owner);

/** Whether the instrument or part walk passes over this entry: not newer than the installed
    library, or put in place by the interrupted run this one continues. */
bool instrumentEntryIsSkipped (MainComponent* owner, const file5formats& e, bool part);

/** While the run is paused: an instrument's or part's unpacking that has ended is recorded as
    placed (or missing), as its step would record it. */
void recordUnpackingEndedWhilePaused (MainComponent* owner);

void runInstrumentStep (MainComponent* owner);    // 4
void runBigInstrumentStep (MainComponent* owner); // 5
