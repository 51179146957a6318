#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A non-blocking message box with one button. Callable from any thread: the box is opened on
    the message thread. */
void showMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text);

/** What the program has shown in message boxes, newest last; for diagnostics and tests. */
struct ShownMessageBox
{
    juce::MessageBoxIconType icon;
    juce::String title, text;
};
std::vector<ShownMessageBox> shownMessageBoxes();
void forgetShownMessageBoxes();
