#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The installer's settings. Each program fixes them when it is built (BuildSettings.cpp);
    tests may change them in-process before they create a MainComponent. */
struct InstallerSettings
{
    juce::String baseUrl;                       // scheme and host of the distribution server, no trailing slash
    bool premiumEdition = true;                 // the edition this installer installs
    juce::StringArray serverFolders;            // folder names of the download locations 0, 1 and 2
    juce::String rootPrefix;                    // system locations ("/Library/...") resolve below this
    juce::String homeFolder;                    // the user's home folder (empty: $HOME, else the system's)
    juce::String sudoProgram;                   // runs a command with administrator rights, reads -S
    double stallSeconds = 60.0;                 // a transfer that delivers nothing this long is restarted
    double connectTimeoutSeconds = 20.0;        // a connection (TCP and TLS) not made by then is a failed attempt
    int filesInFlight = 4;                      // transfers fetched ahead of the one the run is waiting for
    int connectionsAtMost = 8;                  // connections to the server the transfers spread over, at most
    juce::int64 segmentBytesAtLeast = 8 << 20;  // a file of twice this or more comes in segments of at least this
    double retryFirstSeconds = 1.0;             // the wait after a first failure; it doubles with each next one
    double retryCapSeconds = 60.0;              // the longest wait between two attempts
    int listAttempts = 3;                       // fetches of lists that disagree in length before the run stops
    size_t listBytesAheadAtMost = 256u << 20;   // the lists fetched side by side hold this much memory at most
    int listLinesAtMost = 250000;               // a catalogue list longer than this is not read
    juce::int64 listFileBytesAtMost = 32 << 20; // nor one larger than this
    juce::int64 unannouncedBytesAtMost = (juce::int64)16 << 30; // a body without a length is cut off here
    double giveUpSeconds = 120.0; // how long a file the server says it lacks (404, 410) is asked for
    std::function<void (const juce::File&)> folderSynced; // tests: told of each folder synced, on its thread
    std::function<void()> volumeFlushing;                 // tests: told before each flush of a volume, on its thread
    std::function<void (bool held)> keepAwakeChanged;     // tests: told when a run holds the computer awake and lets go
    std::function<void()> tickReadTheWorker;  // tests: told when an instrument tick has read whether its job ended
    std::function<juce::int64()> wallClockMs; // tests: the wall clock a run reads to see that it slept
    std::function<void (const juce::File&)> runEnding; // tests: told before a run looks for what it placed
    juce::int64 freeBytesOnVolume = -1;                // tests: the free space every volume reports (-1: what it has)
};

/** The settings this program was built with. Defined once per program. */
InstallerSettings buildSettings();

/** The settings in force; starts as buildSettings(). */
InstallerSettings& settings();
