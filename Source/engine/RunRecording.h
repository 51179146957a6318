#pragma once

#include <juce_core/juce_core.h>

#include "net/Transfer.h"

class MainComponent;
struct file5formats;

// What a run writes into its record as it goes (see RunRecord), and what a continued run looks
// up in it. Each entry is recorded at the library version the run installs. Message thread.

/** A new run's record: an update's as soon as the library has become the preliminary folder,
    an installation's once the catalogue is in. */
void beginRunRecord (MainComponent* owner);

void recordCatalogue (MainComponent* owner);
void recordMainPackage (MainComponent* owner);

/** The instrument's folder is about to be built anew from its package. */
void recordRebuilt (MainComponent* owner, const juce::String& instrumentPath);

/** The instrument's sub-folders are about to wait in the preliminary folder. */
void recordAside (MainComponent* owner, const juce::String& instrumentPath);

/** An unpacking job has placed this instrument or part (and put back what waited aside). */
void recordUnpacked (MainComponent* owner, bool isPart, const file5formats& e);

/** The sound file in downloadTarget is complete and in place. */
void recordSoundFile (MainComponent* owner, const file5formats& e);

/** Notes which file version the part files of the transfers under way hold (once for each,
    when its response has begun), so that a continued run can ask for just the rest; the record's
    latest lines reach the disk within seconds. Every tick, and when the program quits. */
void recordPartIdentities (MainComponent* owner);

/** The run has completed: part files it left and its record go. */
void removeRunRecord (MainComponent* owner);

/** What an interrupted run already completed and is still on disk, unchanged since on the
    server: a continued run passes over it. Always false in a run that was not continued. */
bool mainPackageIsInPlace (MainComponent* owner);
bool instrumentIsInPlace (MainComponent* owner, const file5formats& e);
bool partIsInPlace (MainComponent* owner, const file5formats& e);
bool soundFileIsInPlace (MainComponent* owner, const file5formats& e);

/** Where a transfer into this part file can continue, from what an interrupted run left. */
ResumePoint resumePointFor (MainComponent* owner, const juce::File& partFile);

/** The part file is about to be written from its start: the record forgets what it said of it. */
void forgetPartFile (MainComponent* owner, const juce::File& partFile);

/** Sub-folders an interrupted run left waiting in the preliminary folder go back into their
    instrument's folder, so the continued run finds the library as it was before that entry. */
void putAsideFoldersBack (MainComponent* owner);
