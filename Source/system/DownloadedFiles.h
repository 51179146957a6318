#pragma once

#include <juce_core/juce_core.h>

/** What the system keeps of a file this program downloaded for the user to open (the newest
    installer's archive): where it came from, so that the system checks it before it runs. */

/** Marks the file as downloaded from `url`: on macOS the quarantine flag (Gatekeeper checks the
    app when the user opens it), on Linux the origin that file managers show
    (user.xdg.origin.url). A volume that keeps no such marks leaves the file as it is: false. */
bool markAsDownloadedFrom (const juce::File& file, const juce::String& url);

/** The quarantine flag's value as macOS writes it for a download: flags, time (hex seconds),
    the agent's name. */
juce::String quarantineValue (juce::int64 secondsSince1970, const juce::String& agent);

/** Whether a failed write's errno says the system refused this program the folder (on macOS,
    the user declined, or has not yet answered, the privacy prompt for the Downloads folder). */
bool isPrivacyRefusal (int error);

/** Why a folder the user chose (the library's, on any volume) cannot be written, in the user's
    words: on a privacy refusal, where to allow it (an external drive and a server each have a
    switch of their own there), else the system's message. */
juce::String whyFolderCannotBeWritten (int error, const juce::String& systemMessage);

/** Why the archive could not be saved, in the user's words: a full disk, the privacy refusal
    (with where to allow it), else the system's message. */
juce::String whySavingFailed (int error, const juce::String& systemMessage);
