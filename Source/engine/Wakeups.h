#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include "net/FetchAhead.h"

class MainComponent;

// Waking the run's timer from other threads, and how long a tick waits.

/** What another thread calls when its work ends: the message thread then runs wakeRun, if the
    component still exists and `when` (if given) holds. Made on the message thread. */
std::function<void()> wakeRunLater (MainComponent* owner, std::function<bool (MainComponent*)> when = {});

/** Runs the next tick now, if the run is waiting on its timer. Message thread. */
void wakeRun (MainComponent* owner);

/** The interval to re-arm with: at once when the current transfer is already complete (there
    is nothing to wait for), else the given one. */
int intervalFor (MainComponent* owner, int waitingInterval);
