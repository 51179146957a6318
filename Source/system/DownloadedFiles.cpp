/*
 * Builds the operating system's mark for a downloaded file and attaches it as an extended
 * attribute, and turns the errno of a failed write into words for the user. Both message functions
 * use one test for a privacy refusal and otherwise fall back on the caller's system message.
 */
#include "DownloadedFiles.h"

#include "Platform.h"

#include <cerrno>
#include <cstring>

#include <sys/xattr.h>

// The time is padded to eight hex digits: 1700000000 gives "0081;6553f100;agent;" for the agent
// "agent".
juce::String quarantineValue (juce::int64 secondsSince1970, const juce::String& agent)
{
    // 0x0081: downloaded, and not yet approved by the user (Gatekeeper asks on the first open).
    return "0081;" + juce::String::toHexString (secondsSince1970).paddedLeft ('0', 8) + ";" + agent + ";";
}

bool markAsDownloadedFrom (const juce::File& file, const juce::String& url)
{
    const auto path = file.getFullPathName();
#if JUCE_MAC
    juce::ignoreUnused (url);
    const auto value = quarantineValue (juce::Time::currentTimeMillis() / 1000, "solVarineInstaller");
    // The byte count leaves out the terminating zero, so the attribute holds just the text; flags
    // of 0 create the mark or replace an earlier one.
    return setxattr (path.toRawUTF8(), "com.apple.quarantine", value.toRawUTF8(), value.getNumBytesAsUTF8(), 0, 0) == 0;
#elif JUCE_LINUX
    return setxattr (path.toRawUTF8(), "user.xdg.origin.url", url.toRawUTF8(), url.getNumBytesAsUTF8(), 0) == 0;
#else
    juce::ignoreUnused (path, url);
    return false;
#endif
}

bool isPrivacyRefusal ([[maybe_unused]] int error)
{
#if JUCE_MAC
    return error == EPERM; // the privacy guard answers so; the owner's rights answer EACCES
#else
    return false;
#endif
}

juce::String whyFolderCannotBeWritten (int error, const juce::String& systemMessage)
{
    if (isPrivacyRefusal (error))
        return "macOS did not allow this installer to use that folder. Allow it in System Settings, Privacy & "
               "Security, Files and Folders (Removable Volumes for an external drive, Network Volumes for a "
               "server), then start this installer again.";
    return systemMessage;
}

juce::String whySavingFailed (int error, const juce::String& systemMessage)
{
    // The text is compared too, so a full disk is recognised when only its message, and not its
    // number, reached the caller.
    if (isOutOfSpace (error) || systemMessage == std::strerror (ENOSPC))
        return "the disk is full.";
    if (isPrivacyRefusal (error))
        return "macOS did not allow this installer to use that folder. Allow it in System Settings, Privacy & "
               "Security, Files and Folders, then start this installer again.";
    return systemMessage + ".";
}
