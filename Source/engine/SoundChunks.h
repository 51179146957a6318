#pragma once

#include <juce_core/juce_core.h>

class MainComponent;
struct file5formats;

/** Checks the instrument folders, clears the part downloads and moves on to the sound phase;
    cancels (tickInterval -1) when a group folder holds no instrument. */
void prepareDownloadingSounds (MainComponent* owner);

/** Whether the sound-file walk fetches this entry (newer than the library, of this edition, on
    the server). */
bool soundFileIsFetched (MainComponent* owner, const file5formats& e);

void runSoundChunkStep (MainComponent* owner); // 6
