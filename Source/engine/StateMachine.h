#pragma once

class MainComponent;
struct file5formats;

/** One tick of the installation run (the timer forwards here). Each tick stops the timer, does
    one short piece of work for installStep and re-arms the timer unless the run ends. */
/** The main package's name, as the log and the missing entries name it. */

/** The run's record could not be written: the user is told once, in words of the run they
    started (an installation or an update). */
void tellRecordCannotBeWritten (MainComponent* owner);

/** The status lines of the main package's two steps, once they are behind the run: what
    happened to it (downloaded and uncompressed, or missing). */
void setMainPackageLines (MainComponent* owner);

void runInstallationTick (MainComponent* owner);

/** After the main package (placed, or left out), and for a walk again: the instruments. */
void goToInstruments (MainComponent* owner);

// The steps, one tick each; each re-arms the timer itself.
void runTakeOverStep (MainComponent* owner);           // 8: update, move the library aside
void runRemoveProgramItemsStep (MainComponent* owner); // 9: update, until the program items are gone
void runCatalogueStep (MainComponent* owner);          // 0
void runMainPackageStep (MainComponent* owner);        // 1
void runUnpackMainPackageStep (MainComponent* owner);  // 3
void runInstrumentStep (MainComponent* owner);         // 4
void runBigInstrumentStep (MainComponent* owner);      // 5
void runSoundChunkStep (MainComponent* owner);         // 6

/** Checks the instrument folders, clears the part downloads and moves on to the sound phase;
    cancels (tickInterval -1) when a group folder holds no instrument. */
void prepareDownloadingSounds (MainComponent* owner);

/** While the main package comes and is unpacked: the first instrument packages, beside it (they
    wait in the preliminary folder for the instrument walk). */
void fetchFirstInstrumentsAhead (MainComponent* owner);

/** Whether the instrument or part walk passes over this entry: not newer than the installed
    library, or put in place by the interrupted run this one continues. */
bool instrumentEntryIsSkipped (MainComponent* owner, const file5formats& e, bool part);

/** Whether the sound-file walk fetches this entry (newer than the library, of this edition, on
    the server). */
bool soundFileIsFetched (MainComponent* owner, const file5formats& e);

//==============================================================================
// The whole run's progress below the status lines.

/** Counts the files the run fetches, once the catalogue is complete. */
void startRunProgress (MainComponent* owner);

/** The file in downloadTarget has arrived whole; or must be fetched again after all. */
void noteFileArrived (MainComponent* owner);
void noteFileTakenBack (MainComponent* owner);

/** Updates the progress line and bar (every tick of a run); hides them when a run ends. */
void showRunProgress (MainComponent* owner);
void hideRunProgress (MainComponent* owner);
