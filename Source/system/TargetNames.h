#pragma once

#include <juce_core/juce_core.h>

// The library is made for macOS, whose file system (APFS, as formatted by default) takes two
// names that differ only in letter case or in Unicode form (composed "é" or "e" + accent, as
// macOS tools write it) as one and the same. Every "is this the same name" of the program asks
// here, on every platform, never compares raw bytes.

/** The form in which two names the target's file system takes as one are equal: Unicode
    composed form (NFC) with case folded. */
juce::String targetNameKey (const juce::String& name);

/** Whether the target's file system takes the two names (or paths) as one. */
bool sameNameOnTarget (const juce::String& a, const juce::String& b);

/** The same for two files: their paths compared so; where both exist, their identity on disk. */
bool sameFileOnTarget (const juce::File& a, const juce::File& b);
