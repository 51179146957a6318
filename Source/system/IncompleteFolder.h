#pragma once

#include <juce_core/juce_core.h>

// The preliminary folder holds a library in pieces, up to hundreds of gigabytes of it, for
// hours: Time Machine would back it up, only to do it all again under the library's name. While
// it is incomplete it is kept out of the backups (macOS; elsewhere there is nothing to keep it
// out of), and let in again before it takes the library's name. (Spotlight is not kept out: it
// honours a marker file only at a volume's root, and a ".noindex" name would change the folder's
// name, which the user is told and the next run looks for.)

namespace incompleteFolder
{
/** Keeps `folder` out of the backups: at a run's start, and when one is continued. */
void keepOut (const juce::File& folder);

/** Lets `folder` in again: once complete, before it is renamed (the mark would travel with it). */
void letIn (const juce::File& folder);

/** Whether `folder` is kept out of the backups (macOS; false elsewhere). */
bool isKeptOutOfBackups (const juce::File& folder);
} // namespace incompleteFolder
