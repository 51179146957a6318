#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include "net/FetchAhead.h"

class MainComponent;

// Transfers that deliver nothing: restarted after the stall time, or at once after a sleep.

/** Restarts a transfer whose downloaded length has not grown for the stall limit. */
void checkSpeed (MainComponent* owner);

/** After the computer slept, every transfer in flight starts again at once where its file
    stopped: the connections the sleep cut would otherwise sit out the stall time first. */
void startTransfersAgainAfterSleep (MainComponent* owner);
