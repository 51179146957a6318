#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

/** Shows a big comment in place of the status lines and clears lines 2 to 4. Message thread. */
void showComment (MainComponent* owner, juce::String text);

/** Hands a comment from the worker thread to the message thread; comments keep their order. */
void showCommentFromWorker (MainComponent* owner, juce::String text);

/** showComment on the message thread; from any other thread, handed over as the worker's
    comments are. For code that runs on either (the catalogue readers). */
void showCommentFromAnyThread (MainComponent* owner, juce::String text);

/** Reveals the edition label and the command buttons after a successful start-up. */
void makeMainWindowElementsVisible (MainComponent* owner);

/** The window's plain font at a height (JUCE 8 builds fonts from FontOptions, JUCE 7 from the
    height and style). */
juce::Font plainFont (float height);

/** Sets a status line's text and colour without notification. */
void setStatusLine (juce::Label& label, const juce::String& text, juce::Colour colour);

/** The final report in the second line of the result: on as many lines as it needs (three at
    most), the lines below moved down to make room, so nothing of it is cut off. */
void showReport (MainComponent* owner, const juce::String& text);

/** Moves the four status lines back to their run layout, undoing showComment. */
void restoreStatusLineBounds (MainComponent* owner);

/** Shows or hides the no-connection overlay. */
void showNoConnectionOverlay (MainComponent* owner, bool show);
