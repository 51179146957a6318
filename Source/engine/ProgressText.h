#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include "net/FetchAhead.h"

class MainComponent;

// What the status lines and the log say of the current transfer.

/** Logs the HTTP status of a transfer the server refused, if it did. */
void logErrorStatus (MainComponent* owner);

/** Whole mebibytes downloaded so far by the current task (0 without one). */
juce::int64 downloadedMebibytes (MainComponent* owner);

/** The progress tail " M/NMB". */
juce::String progressTail (MainComponent* owner);
