#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include "net/FetchAhead.h"

class MainComponent;

// The files the run fetches ahead of its walk, with what an interrupted run left of each.

/** Keeps the next files of a phase transferring while the walk is at entryIndex. */
void fetchAheadInPhase (MainComponent* owner, int count, const FetchAhead::Plan& plan);

/** Once the walk's phase (of walkPhaseCount entries) has all its files under way, starts the
    first files of laterPhase on the connections it leaves free. */
void fetchAheadInLaterPhase (MainComponent* owner, int laterPhase, int walkPhaseCount, int count,
                             const FetchAhead::Plan& plan);
