#pragma once

#include <juce_core/juce_core.h>

/** A system location such as "/Library/Application Support/", below the configured root
    prefix (empty on a real installation). */
juce::String systemPath (const juce::String& absolutePath);

/** Replaces a leading "~" by the user's home folder. */
juce::String homePath (const juce::String& path);

/** Free bytes on the volume that holds a path (or its nearest existing parent). */
juce::int64 bytesFreeOnVolume (const juce::File& file);
