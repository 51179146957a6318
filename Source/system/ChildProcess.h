#pragma once

#include <juce_core/juce_core.h>

/** Starts a program without a shell, with its arguments passed unchanged, writes inputText to
    its standard input and closes it, then waits for it to exit. Exit status and output are
    ignored; a program that cannot be started counts as finished. */
void systemCommand (const juce::String& program, const juce::StringArray& arguments, const juce::String& inputText);

/** Starts a program as systemCommand does, without input, and returns at once; a thread of its
    own waits for it to exit (its exit status is ignored), so the caller never hangs on it. */
void startProgram (const juce::String& program, const juce::StringArray& arguments);

/** As systemCommand, and returns what the program wrote to its standard error. */
juce::String systemCommandErrors (const juce::String& program, const juce::StringArray& arguments,
                                  const juce::String& inputText);
