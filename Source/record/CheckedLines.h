#pragma once

#include <juce_core/juce_core.h>

// Lines of the files a run keeps about the library (its record, the hashes of what it wrote,
// the manifest): tab-separated fields, each escaped to plain ASCII so that names from the
// server read back byte for byte, then a checksum of the line's text, so that a line cut short
// by a crash or changed by hand is recognised. Any thread.

/** The fields as one line, its checksum and "\n" at the end. */
juce::String encodeCheckedLine (const juce::StringArray& fields);

/** A line read back (without its "\n"); false for one cut short or garbled. */
bool decodeCheckedLine (const juce::String& line, juce::StringArray& fields);

/** The same for a line's UTF-8 bytes, as read from the file (no copy into a String first). */
bool decodeCheckedLine (const char* line, size_t size, juce::StringArray& fields);
