#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

class MainComponent;

/** A MainComponent on the screen that has run its start-up check against the server. */
std::unique_ptr<MainComponent> makeCheckedComponent();

/** The run has ended: its timer stopped and its final report or comment shown. */
bool runHasEnded (MainComponent& c);

/** Starts an installation into `target` (or an update of the library `library`) as the commands
    do, with the administrator password known; when continuing, answers the question for the
    interrupted run with OK (its title in `question`, when given). */
std::unique_ptr<MainComponent> startRunAsTheCommandsDo (const juce::File& target, const juce::File& library,
                                                        bool update, bool continuing, juce::String* question = nullptr);

/** The same run in a process of its own (this test program started again), so that a test can
    kill it as a crash or a force quit would: nothing of it ends cleanly, whatever it held in
    memory is lost. It runs with this process's settings and environment. */
class KillableRun
{
public:
    KillableRun (const juce::File& target, const juce::File& library, bool update, bool continuing);
    ~KillableRun(); // kills it if it still runs

    bool isRunning() const;

    /** The run has started (its question, when continuing, answered): from here a kill lands in it. */
    bool hasStarted() const { return started().existsAsFile(); }

    /** The comment a run that ended by itself left ("" when it has not ended so). */
    juce::String endedWith() const { return ended().loadFileAsString(); }

    /** SIGKILL when it still runs, then waits until the process is gone; false when it is not. */
    bool kill();

    /** In the process started: when the command line asks for a run of its own, runs it and
        returns the process's exit code (main then ends); nothing when not asked. */
    static std::optional<int> runIfAsked (int argc, char** argv);

private:
    // Beside the description: the run has started; how it ended by itself.
    static juce::File startedBeside (const juce::File& d) { return d.withFileExtension ("started"); }
    static juce::File endedBeside (const juce::File& d) { return d.withFileExtension ("ended"); }
    juce::File started() const { return startedBeside (description); }
    juce::File ended() const { return endedBeside (description); }

    juce::File description;
    juce::ChildProcess process;
};
