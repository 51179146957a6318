#pragma once

#include <juce_core/juce_core.h>

/** The server's Version file, six lines read in order (a line beyond the end reads empty). Its
    bytes are the server's: a line that is no well-formed text reads as empty. Any thread. */
struct VersionFile
{
    juce::String installerTag;   // line 1 from its tenth character
    double libraryVersion = 0.0; // line 2 after its first character, as a decimal number
    juce::String line3;          // the download location
    juce::String updatePermission;

    static VersionFile read (juce::InputStream& in);
};

/** A version tag of the installer's form: one letter and a decimal number ("V1.19"). Anything
    else names no installer (it would also name a path the newer one is written to). */
bool isInstallerTag (const juce::String& tag);
