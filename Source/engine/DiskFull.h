#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include "net/FetchAhead.h"

class MainComponent;

// A full disk: noted, told once in a box, and waited out slowly.

/** Tells the user once a run that the disk is full, when a transfer or an unpacking job found
    it so; the run goes on retrying, more slowly. True while the disk was found full. */
bool noteDiskFull (MainComponent* owner);

/** Tells the user the disk is full, once a run (the walk's own transfer, one fetched ahead, or
    an unpacking job found it so). */
void tellDiskIsFull (MainComponent* owner);
