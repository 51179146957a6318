#pragma once

#include <juce_core/juce_core.h>

class MainComponent;

/** Downloads the newest installer archive into ~/Downloads. */
void download_new_installer (MainComponent* owner);
