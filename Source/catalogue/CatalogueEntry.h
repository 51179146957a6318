#pragma once

#include <juce_core/juce_core.h>

/** One catalogue record: an instrument, a part of a big instrument, or a sound chunk. */
struct file5formats
{
    juce::String urlPrefix;   // chunks: leading part of the URL, up to the server folder
    juce::String path;        // instrument folder below "data/groups/"
    juce::String name;        // instrument name, or the chunk's file name
    juce::String webName;     // name on the server, without extension
    juce::String partIndex;   // big-instrument parts: index text
    juce::String partType;    // big-instrument parts: sub-folder; chunks: the exist text
    int where = 0;            // download location, index into serverFolders
    double lastChanged = 2.0; // library version in which the entry last changed
    bool unreadable = false;  // a line of it in a list was no well-formed text (or far too long)
};
