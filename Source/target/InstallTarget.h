#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class MainComponent;

/** The disk-space warning for a chosen folder, or nothing when there is space enough. */
struct SpaceWarning
{
    juce::String title, text;
};

/** The Install chooser's callback. */
void installFolderChosen (MainComponent* owner, const juce::FileChooser& chooser);

/** What installFolderChosen decides for the chooser's results (empty: cancelled). */
void installTargetChosen (MainComponent* owner, const juce::Array<juce::File>& results);

std::optional<SpaceWarning> spaceWarningFor (juce::int64 freeBytes, bool premium, const juce::String& chosenFolder);

/** Bytes an edition needs: 130 or 260 GiB. */
juce::int64 spaceThreshold (bool premium);

/** Asks for the administrator password, as an installation does. */
void askInstallPassword (MainComponent* owner);
