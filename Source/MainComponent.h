#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "catalogue/CatalogueEntry.h"
#include "engine/EntryFailures.h"
#include "engine/LibraryRepair.h"
#include "engine/MissingEntries.h"
#include "engine/OwedNames.h"
#include "net/FetchAhead.h"
#include "engine/RunProgress.h"
#include "engine/RunSelfCheck.h"
#include "record/RunRecord.h"
#include "record/WrittenFiles.h"
#include "system/KeepAwake.h"
#include "system/SleepWatch.h"
#include "net/Transfer.h"

class unzipInBackground;
class BackgroundFetch;

/** Name, with its leading slash, of the folder in which a run builds the library. */
extern const juce::String g_preliminaryFolder;

/** The opaque pale overlay that covers the window while a transfer has no connection. */
class noInternetRectangle final : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;
};

/** The window's content and the state of the whole program. The program's logic lives in free
    functions that take this component first; its own methods are few. Message thread only,
    except for the members that the worker's jobs use (see worker/UnzipWorker.h). */
class MainComponent final : public juce::Component,
                            public juce::Button::Listener,
                            public juce::Label::Listener,
                            public juce::Timer
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void labelTextChanged (juce::Label*) override;
    void timerCallback() override;

    //==============================================================================
    std::unique_ptr<juce::InputStream> versionStream;
    std::unique_ptr<juce::FileInputStream> catalogueInput;
    std::unique_ptr<juce::FileOutputStream> logStream;
    juce::CriticalSection logLock;
    bool premiumEdition;
    juce::String adminPassword;
    bool premiumInstallation = false;
    juce::TextButton updateButton;
    juce::TooltipWindow tooltips{ this };
    juce::TextButton installButton;
    juce::Label newVersionLabel;
    juce::Label whereLabel;
    juce::Label commentLabel;
    juce::Label step2Label, step3Label, step4Label;
    juce::Label editionLabel;
    noInternetRectangle noInternetPanel;
    juce::Label noInternetLabel;
    juce::ImageComponent logoImage;
    juce::Image logo;
    juce::String preliminaryFolderPath;
    juce::String productFolderPath;
    double newestLibraryVersion = 1.0;
    juce::String versionLine3;
    juce::String updatePermission{ "update not allowed" };
    double versionOnDisk = 1.0;
    bool updateMode = false;
    juce::String newestInstallerVersion;
    std::vector<file5formats> instrumentEntries;
    std::vector<file5formats> bigInstrumentEntries;
    std::vector<file5formats> chunkEntries;
    int entryIndex = 0;
    int installStep = 0;
    int tickInterval = 10;
    juce::File downloadTarget;
    juce::String serverFolders[3];
    juce::int64 expectedLength = 0;
    juce::int64 expectedLengthMB = 0;
    juce::String currentUrlText;
    std::unique_ptr<juce::URL> currentUrl;
    std::unique_ptr<Transfer> downloadTask;
    std::atomic<bool> workerFinished{ false };
    std::unique_ptr<unzipInBackground> unzipWorker;
    std::unique_ptr<juce::AlertWindow> alertWindow;
    std::unique_ptr<juce::FileChooser> fileChooser;
    /** The start-up's request (the Version file, or the newer installer) under way. */
    std::unique_ptr<BackgroundFetch> startupFetch;
    /** The start-up check has come to its end (the window is ready, or an alert is up). */
    bool startupChecked = false;

    //==============================================================================
    /** Copy of versionLine3 that the catalogue job reads, taken when the job starts, so that a
        maintainer edit during the job cannot race with it. */
    juce::String jobVersionLine3;
    /** Stall watch of the current transfer: the length last seen growing, and when. */
    juce::int64 stallWatchLength = -1;
    juce::uint32 stallWatchSince = 0;
    /** Written by the catalogue job: whether every list arrived and was read, and the entries
        it left out as unsafe (logged once the log is open). */
    bool catalogueComplete = false;
    bool listUnwritable = false; // a list arrived but could not be written into the folder
    bool listsDisagree = false;  // the lists stayed of different lengths: an installation stops, an update waits
    bool listLacking = false;    // the server refused a list for good: the run stops (see download)
    /** Log rows of the catalogue job, written once the run's log is open (openRunLog). */
    juce::StringArray catalogueLogRows;
    bool folderUnwritableShown = false;
    bool recordFailureShown = false;
    Backoff catalogueBackoff; // between attempts at an update's catalogue
    juce::StringArray rejectedEntries;
    /** Written by an unpacking job: the package could not be unpacked whole (it is fetched
        again), and whether a write failed for lack of space. */
    bool packageBroken = false;
    bool packageUnwritable = false; // its files cannot be written here (not for lack of space)
    bool diskFullSeen = false;
    /** The disk-full message is shown once a run. */
    bool diskFullShown = false;
    /** The whole run's progress, shown below the status lines while a run goes. */
    RunProgress runProgress;
    juce::Label runProgressLabel;
    double runProgressFraction = 0.0;
    juce::ProgressBar runProgressBar{ runProgressFraction };
    /** The next files of the current phase, already transferring. */
    FetchAhead fetchAhead;
    /** What the run has completed, kept in its preliminary folder so that it can be continued. */
    RunRecord runRecord;
    KeepAwake keepAwake; // held while the run's timer runs
    // The hashes of the files the run writes, noted by the transfers and the unpacking as they
    // go (shared: the disk syncer's thread may note into it after the component is gone).
    std::shared_ptr<WrittenFiles> writtenFiles = std::make_shared<WrittenFiles>();
    SleepWatch sleepWatch; // a sleep seen between two ticks starts the transfers again

    // The run's controls, shown where the command buttons stood while a run goes.
    juce::TextButton pauseButton;
    juce::ComboBox speedLimitBox;
    bool runPaused = false;
    juce::uint32 pausedAtMs = 0;
    int speedLimitMbit = 0;                              // the run's limit, 0: full speed (kept in its record)
    bool walkStoppedByPause = false;                     // the walk's transfer was stopped by the pause
    bool mainPackageNotedWhilePaused = false;            // its unpacking ended while paused: recorded
    ResumePoint walkPausedFrom;                          // where it stopped
    std::map<juce::String, ResumePoint> aheadPausedFrom; // files fetched ahead, by part file
    /** An instrument or part job is unpacking the entry at entryIndex (recorded once it ends). */
    bool entryUnpacking = false;
    /** Written by an unpacking job as its last step when it has placed its package whole; read
        after workerFinished. */
    bool entryPlaced = false;

    /** The failures of the entry the walk is at, and the wait its next attempt takes. */
    EntryFailures entryFailures;
    int nextAttemptWaitMs = -1; // -1: not planned yet by the step that saw the failure
    /** Entries the run left out because retrying could not mend their failure (shown at the
        end; an installation is then not finished). */
    MissingEntries missingEntries;
    /** Entries the catalogue lists wrongly (left out of it by the catalogue job): the library
        lacks them, and the final report says so. */
    MissingEntries wronglyListed;
    /** Entries whose place in the library is reached through a symbolic link (someone made a
        folder of the library a link to another place): never written, told like those. */
    MissingEntries behindLinks;
    /** Entries an earlier update could not fetch (its list beside the library): fetched in this
        update whatever their version. */
    OwedNames entriesToFetchAgain;
    /** What the check before an update found missing or damaged, and what it checked against. */
    LibraryRepair repair;
    /** What the run looks for on the disk before it says it is done, and its walk again. */
    RunSelfCheck selfCheck;
    /** The check of the library running before an update decides anything. */
    std::unique_ptr<LibraryChecker> libraryChecker;
    /** Full for the next update check when the user held Option (Alt) on Update; else quick. */
    CheckDepth checkDepth = CheckDepth::quick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
