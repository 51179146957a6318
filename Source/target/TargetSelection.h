#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class MainComponent;

/** Path below a library folder of the 96 kHz file that only premium libraries have. */
extern const juce::String premiumProbeFile;

// Declared beside their definitions:
#include "ContinueRun.h"
#include "InstallTarget.h"
#include "UpdateTarget.h"
