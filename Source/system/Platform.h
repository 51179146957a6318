#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** A system location such as "/Library/Application Support/", below the configured root
    prefix (empty on a real installation). */
juce::String systemPath (const juce::String& absolutePath);

/** The user's home folder: the setting, else $HOME, else what the system says (on macOS JUCE
    asks the user database and passes over $HOME). The one place the program learns it. */
juce::File homeFolder();

/** Replaces a leading "~" by the user's home folder. */
juce::String homePath (const juce::String& path);

/** Free bytes on the volume that holds a path (or its nearest existing parent): on macOS what
    the volume offers for important use (what the Finder shows), else what statfs says. */
juce::int64 bytesFreeOnVolume (const juce::File& file);

/** The figure to go by: statfs leaves out the space APFS would purge for the user (caches, local
    snapshots); the capacity for important use counts it. -1: not known (other systems). */
juce::int64 freeBytesToGoBy (juce::int64 statfsFree, juce::int64 forImportantUse);

/** While it lives, the calling thread (only) converts characters as UTF-8, whatever the process
    locale: libarchive converts entry names through the thread's locale, and a program started
    from the Finder runs in the C locale, where no accented name can be converted. */
class ScopedUtf8Names
{
public:
    ScopedUtf8Names();
    ~ScopedUtf8Names();

private:
    void* utf8Locale = nullptr;
    void* previous = nullptr;
    JUCE_DECLARE_NON_COPYABLE (ScopedUtf8Names)
};

/** Whether a failed write's errno says there is no room for it: the disk is full, or the
    user's quota is used up. Either is waited out (space is freed on a person's time scale);
    anything else cannot be mended by writing again. */
bool isOutOfSpace (int error);
