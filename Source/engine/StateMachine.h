#pragma once

class MainComponent;
struct file5formats;

/** The run's record could not be written: the user is told once, in words of the run they
    started (an installation or an update). */
void tellRecordCannotBeWritten (MainComponent* owner);

/** The status lines of the main package's two steps, once they are behind the run: what
    happened to it (downloaded and uncompressed, or missing). */
void setMainPackageLines (MainComponent* owner);

/** One tick of the installation run (the timer forwards here). Each tick stops the timer, does
    one short piece of work for installStep and re-arms the timer unless the run ends. */
void runInstallationTick (MainComponent* owner);

/** After the main package (placed, or left out), and for a walk again: the instruments. */
void goToInstruments (MainComponent* owner);

// The steps, one tick each; each re-arms the timer itself.
void runTakeOverStep (MainComponent* owner);           // 8: update, move the library aside
void runRemoveProgramItemsStep (MainComponent* owner); // 9: update, until the program items are gone
void runCatalogueStep (MainComponent* owner);          // 0
void runMainPackageStep (MainComponent* owner);        // 1
void runUnpackMainPackageStep (MainComponent* owner);  // 3
// 4, 5 (InstrumentSteps.h) and 6 (SoundChunks.h) are declared beside their definitions.

// Declared beside their definitions:
#include "InstrumentSteps.h"
#include "RunProgressDisplay.h"
#include "SoundChunks.h"
