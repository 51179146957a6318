#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

/** Files this program writes are created, never reached through a symbolic link planted at
    their name, and what it clears or moves below a folder of its own is reached without a link
    on the way: another local user may write in a shared parent folder (/Users/Shared) or on an
    external drive, where macOS ignores ownership by default. The one rule of that; every
    writer goes through it. Any thread. */
namespace createdFiles
{
/** open(2) with these flags, O_NOFOLLOW and O_CLOEXEC, mode 0644: -1 (errno ELOOP) when the
    name is a symbolic link. */
int open (const juce::File& file, int flags);

/** The same as a stream, in one of fopen's modes "wb", "ab" or "r+b"; nullptr with errno. */
std::FILE* openStream (const juce::File& file, const char* mode);

/** A file that must be new: whatever stands at its name (a stale copy, a link) goes first, then
    it is created exclusively, for writing. -1 with errno. */
int openNew (const juce::File& file);

/** A folder of this user's own: a folder itself (not a link to one), owned by this user. */
bool isOwnFolder (const juce::File& folder);
} // namespace createdFiles

/** Whether a path (the folder itself, or one below it) is reached without passing through a
    symbolic link, the folder's own name included: what is written, cleared or moved there stays
    below the folder. */
bool isInsideWithoutLinks (const juce::File& folder, const juce::File& path);
