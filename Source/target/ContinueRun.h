#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class MainComponent;
struct RecordedRun;

/** When the preliminary folder holds the record of an interrupted run, asks whether to continue
    it and returns true; OK continues the run, Cancel calls refuse. False without a record. */
bool offerToContinue (MainComponent* owner, const juce::File& preliminaryFolder,
                      std::function<void (MainComponent*)> refuse);

/** The preliminary folder of an interrupted run that the Update command's folder names: the
    folder itself, or the library folder the run came from. */
std::optional<juce::File> interruptedRunFor (const juce::File& chosen);
