#pragma once

#include <juce_core/juce_core.h>

class MainComponent;
class ListsAhead;

/** Probes the server with the Version file, then opens the stream on url into versionStream.
    When the server answered with a refusal that asking again cannot change (see
    refusesTheFile), refusedWith receives its status (else 0). */
bool createInternetStream (MainComponent* owner, juce::String url, int* refusedWith = nullptr);

/** The server's lists cannot be used, and asking again will not change that (why says so, in
    the user's words): the run stops. A new installation takes its folder away (it holds nothing
    but lists); a continued one, or an update (whose program items are gone already), keeps its
    folder and record, to be continued later. The worker thread. */
void stopWithoutCatalogue (MainComponent* owner, const juce::String& why);

/** The URL of a catalogue list at the location the Version file selects. */
juce::String listUrl (MainComponent* owner, const juce::String& listName);

/** Fetches one catalogue list into the preliminary folder (taking it from `ahead` when it
    arrived there whole); retries until it opens or the worker is asked to stop. False after
    a failure, which has been reported. */
bool download (MainComponent* owner, juce::String listName, ListsAhead* ahead = nullptr);
