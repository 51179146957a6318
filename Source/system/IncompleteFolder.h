#pragma once

#include <juce_core/juce_core.h>

// The preliminary folder holds a library in pieces, up to hundreds of gigabytes of it, for
// hours: Time Machine would back it up and Spotlight index it, only for both to do it all again
// under the library's name. While it is incomplete it is kept out of both (macOS; elsewhere
// there is nothing to keep it out of), and let in again before it takes the library's name.

namespace incompleteFolder
{
/** The name of the file in the folder that keeps Spotlight out of it. */
inline const juce::String spotlightMarker = ".metadata_never_index";

/** Keeps `folder` out of backups and the index: at a run's start, and when one is continued. */
void keepOut (const juce::File& folder);

/** Lets `folder` in again: once complete, before it is renamed (the marks would travel with it). */
void letIn (const juce::File& folder);

/** Whether `folder` is kept out of the backups (macOS; false elsewhere). */
bool isKeptOutOfBackups (const juce::File& folder);
} // namespace incompleteFolder
