#pragma once

#include <juce_core/juce_core.h>

#include <vector>

class MainComponent;

// The user's hand on a run while the library comes in: Pause and Resume, and a speed limit for
// the whole run. Shown where the command buttons stood, only while a run goes. Message thread.

/** The limits offered, in megabits a second as internet plans are sold (0: full speed). */
const std::vector<int>& speedLimitChoices();

/** "Full speed", "20 Mbit/s". */
juce::String speedLimitName (int mbitPerSecond);

/** Sets up the run's controls in the component (hidden). */
void setUpRunControls (MainComponent* owner);

/** Shows the controls while a run goes and takes them away once it has ended; the limit holds
    while they are shown and is lifted with them. */
void showRunControls (MainComponent* owner, bool runGoing);

/** Stops every transfer within a second, keeping every byte on the disk, lets the connections
    go and the computer sleep; the worker's job in hand finishes. */
void pauseRun (MainComponent* owner);

/** The worker's job that ended while paused is recorded at once: the window may be closed before
    Resume, and a continued run must not fetch again what the job placed. */
void recordJobEndedWhilePaused (MainComponent* owner);

/** Continues each file where it stopped, as a continued run does. */
void resumeRun (MainComponent* owner);

/** Holds the whole run's received rate to this many Mbit/s (0: full speed), and records it so
    that a continued run keeps it. */
void chooseSpeedLimit (MainComponent* owner, int mbitPerSecond);

/** What the progress line says of the controls: ", limited to 20 Mbit/s" while a limit holds. */
juce::String limitTail (MainComponent* owner);
