#include "StateMachine.h"
#include "RunControls.h"
#include "catalogue/LibraryLayout.h"
#include "InstallSteps.h"

#include "MainComponent.h"
#include "net/SystemProxy.h"
#include "system/FreedMemory.h"
#include "system/CreatedFiles.h"
#include "engine/RunRecording.h"
#include "Supervision.h"
#include "net/ServerRequests.h"
#include "system/Log.h"
#include "ui/Display.h"
#include "ui/MessageBoxes.h"
#include "worker/UnzipWorker.h"

#include <utility>

namespace
{
struct ProgramItem
{
    const char* path;
    bool isFolder;
};

// The items every run's main package replaces, in the order the take-over deletes them.
const ProgramItem programItems[] = {
    { "/Scorewright_maxmsp", true },
    { "/install Klangor plugins", true },
    { "/install Klangor plugins.dmg", false },
    { "/Scorewright_standalone", true },
    { "/Klangor_standalone", true },
    { "/Klangor_maxmsp", true },
    { "/docs", true },
    { "/data/common_data", true },
    { "/data/graphics", true },
    { "/data/html", true },
    { "/solVarine Version.rtf", false },
    { "/solVarine learn.htm", false },
    { "/changes.rtf", false },
    { "/#read me.pdf", false },
    { "/algorithmic orchestration", true },
};

// The order in which the removal is checked and repeated: "/Scorewright_standalone" first.
const int checkOrder[] = { 3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 };

juce::File programItemFile (MainComponent* owner, const ProgramItem& item)
{
    return juce::File (owner->preliminaryFolderPath + item.path);
}

/** An item reached through a link on the way (the library's "data" made a link to another place)
    is not this run's to delete: it counts as gone. The item itself a link: the link goes. */
bool isRemovable (MainComponent* owner, const juce::File& f)
{
    return (f.exists() || f.isSymbolicLink()) &&
           isInsideWithoutLinks (juce::File (owner->preliminaryFolderPath), f.getParentDirectory());
}

void deleteProgramItem (MainComponent* owner, const ProgramItem& item)
{
    const auto f = programItemFile (owner, item);
    if (! isRemovable (owner, f))
        return;
    if (item.isFolder)
        f.deleteRecursively();
    else
        f.deleteFile();
}

void setRowA (MainComponent* owner)
{
    setStatusLine (owner->commentLabel, "1. starting Installation", juce::Colours::black);
    setStatusLine (owner->step2Label, "2. uncompress solVarine", juce::Colours::grey);
    setStatusLine (owner->step3Label, "3. download instruments", juce::Colours::grey);
    setStatusLine (owner->step4Label, "4. download sounds", juce::Colours::grey);
}

void setRowC (MainComponent* owner)
{
    setStatusLine (owner->commentLabel, "1. solvarine2.zip downloaded", juce::Colours::black);
    setStatusLine (owner->step2Label, "2. uncompressing solVarine", juce::Colours::black);
    setStatusLine (owner->step3Label, "3. download instruments", juce::Colours::grey);
    setStatusLine (owner->step4Label, "4. download sounds", juce::Colours::grey);
}

void setRowD (MainComponent* owner)
{
    setMainPackageLines (owner);
    setStatusLine (owner->step3Label, "3. download instruments", juce::Colours::black);
    setStatusLine (owner->step4Label, "4. download sounds", juce::Colours::grey);
}

juce::String mainPackageUrl (MainComponent* owner)
{
    const int location = owner->versionLine3 == "1" ? 1 : 0;
    return serverUrl ("/" + owner->serverFolders[location] + "/solVarine2Arm64.zip");
}

/** The log's opening lines, and what the catalogue job left out. */
void openRunLog (MainComponent* owner)
{
    openInstallationLog (owner);
    writeStringToDisk (owner, "solVarineVersioOnDisk " + juce::String (owner->versionOnDisk) + "\n");
    writeStringToDisk (owner, "solVarineVersionNew " + juce::String (owner->newestLibraryVersion) + "\n");
    for (auto& row : owner->catalogueLogRows)
        writeStringToDisk (owner, "\n" + row);
    for (auto& rejected : owner->rejectedEntries)
        writeStringToDisk (owner, "\nleft out of the catalogue: " + rejected);
    for (auto& owed : owner->repair.names())
        writeStringToDisk (owner, "\nmissing or damaged in the library: " + owed);
}
} // namespace

void goToInstruments (MainComponent* owner)
{
    owner->downloadTask.reset();
    owner->currentUrl.reset();
    owner->workerFinished.store (true);
    setRowD (owner);
    owner->installStep = installSteps::instruments;
    owner->entryIndex = -1;
}

void tellRecordCannotBeWritten (MainComponent* owner)
{
    writeStringToDisk (owner, "\nrecord cannot be written");
    const juce::String run = owner->updateMode ? "update" : "installation";
    showMessageBox (juce::MessageBoxIconType::WarningIcon,
                    "The " + run + " goes on, but cannot note how far it has come",
                    "solVarine cannot write into '" + owner->preliminaryFolderPath +
                        "', where it notes what is already in place. If the " + run +
                        " is interrupted now, more of it has to be downloaded again.");
}

void setMainPackageLines (MainComponent* owner)
{
    // A main package left out was neither downloaded nor uncompressed: the lines say so.
    const bool missing = owner->missingEntries.contains (libraryLayout::mainPackageName);
    const auto colour = missing ? juce::Colours::darkred : juce::Colours::black;
    setStatusLine (owner->commentLabel, missing ? "1. solvarine2.zip missing" : "1. solvarine2.zip downloaded", colour);
    setStatusLine (owner->step2Label, missing ? "2. solVarine not uncompressed" : "2. uncompressed solVarine", colour);
}

void runInstallationTick (MainComponent* owner)
{
    owner->stopTimer();
    if (owner->logStream != nullptr) // else kept until the run's log is open
        for (auto& note : systemProxy::takeNotes())
            writeStringToDisk (owner, "\n" + note);
    const bool slept = owner->sleepWatch.sleptSinceLastLook();
    if (owner->runPaused)
    {
        // Nothing moves while paused but the worker's job in hand; the record notes its end at
        // once (the window may be closed before Resume), the steps take it once the run goes on.
        recordJobEndedWhilePaused (owner);
        showRunControls (owner, true);
        showRunProgress (owner);
        owner->startTimer (200);
        return;
    }
    if (slept)
        startTransfersAgainAfterSleep (owner);
    switch (owner->installStep)
    {
        case installSteps::takeOver:
            runTakeOverStep (owner);
            break;
        case installSteps::removeProgramItems:
            runRemoveProgramItemsStep (owner);
            break;
        case installSteps::catalogue:
            runCatalogueStep (owner);
            break;
        case installSteps::mainPackage:
            runMainPackageStep (owner);
            break;
        case installSteps::unpackMainPackage:
            runUnpackMainPackageStep (owner);
            break;
        case installSteps::instruments:
            runInstrumentStep (owner);
            break;
        case installSteps::bigInstruments:
            runBigInstrumentStep (owner);
            break;
        case installSteps::soundFiles:
            runSoundChunkStep (owner);
            break;
        default:
            break;
    }

    // A run that goes on keeps the computer awake and shows how far it has come; one that ended
    // (or waits for the user) lets the computer sleep and has put up its report.
    owner->keepAwake.holdWhile (owner->isTimerRunning());
    // From the main package on: before it, the worker fetches the catalogue's lists, a job in
    // hand that a pause would not stop.
    const auto step = owner->installStep;
    showRunControls (owner, owner->isTimerRunning() && step != installSteps::catalogue &&
                                step != installSteps::takeOver && step != installSteps::removeProgramItems);
    if (owner->isTimerRunning())
    {
        showRunProgress (owner);
        recordPartIdentities (owner);
        returnFreedMemoryNowAndThen();
        if (owner->runRecord.hasFailed() && ! std::exchange (owner->recordFailureShown, true))
            tellRecordCannotBeWritten (owner);
    }
}

void runTakeOverStep (MainComponent* owner)
{
    restoreStatusLineBounds (owner);
    juce::File (owner->productFolderPath).moveFileTo (juce::File (owner->preliminaryFolderPath));
    if (juce::File (owner->preliminaryFolderPath).exists())
    {
        // From here on the library is in pieces: the run keeps a record so it can be continued.
        beginRunRecord (owner);
        for (auto& item : programItems)
            deleteProgramItem (owner, item);
        owner->installStep = installSteps::removeProgramItems;
        owner->startTimer (100);
        return;
    }

    showMessageBox (juce::MessageBoxIconType::WarningIcon, "Error", "cannot rename " + owner->productFolderPath);
    showComment (owner, "Installation cancelled");
}

void runRemoveProgramItemsStep (MainComponent* owner)
{
    restoreStatusLineBounds (owner);
    for (int i : checkOrder)
    {
        if (isRemovable (owner, programItemFile (owner, programItems[i])))
        {
            for (int j : checkOrder)
                deleteProgramItem (owner, programItems[j]);
            owner->startTimer (200);
            return;
        }
    }
    owner->installStep = installSteps::catalogue;
    owner->startTimer (100);
}

void runCatalogueStep (MainComponent* owner)
{
    restoreStatusLineBounds (owner);

    if (! workerIsRunning (owner) && ! owner->workerFinished.load (std::memory_order_acquire))
    {
        setRowA (owner);
        owner->workerFinished.store (false);
        owner->jobVersionLine3 = owner->versionLine3;
        startWorkerJob (owner);
    }
    else if (owner->workerFinished.load (std::memory_order_acquire) && ! owner->catalogueComplete &&
             owner->updateMode && ! owner->listLacking)
    {
        // The library has already been taken over: stopping now would strand it. The catalogue
        // is fetched again, after a growing wait. A folder that cannot be written is not a
        // missing connection: the user has been told so instead.
        showNoConnectionOverlay (owner, ! owner->listUnwritable && ! owner->diskFullSeen && ! owner->listsDisagree);
        noteDiskFull (owner);
        owner->listUnwritable = false;
        owner->workerFinished.store (false);
        owner->startTimer (owner->catalogueBackoff.failed());
        return;
    }
    else if (owner->workerFinished.load (std::memory_order_acquire))
    {
        showNoConnectionOverlay (owner, false);
        openRunLog (owner);

        // Without the whole catalogue the run would fetch an incomplete library, or write into a
        // preliminary folder that a broken list has just removed: it stops with the worker's comment.
        if (! owner->catalogueComplete)
        {
            writeStringToDisk (owner, "\ncatalogue incomplete: run stopped");
            // The worker's comment may have come before this tick put the status layout back:
            // the text that ends the run is shown whole.
            if (owner->commentLabel.getText() != "1. starting Installation")
                showComment (owner, owner->commentLabel.getText());
            return;
        }

        if (! owner->runRecord.isOpen())
            beginRunRecord (owner);
        recordCatalogue (owner);
        owner->selfCheck.reset();
        startRunProgress (owner);

        if (mainPackageIsInPlace (owner))
        {
            // Continued run: the program items of this version are already in place.
            writeStringToDisk (owner, "\nmain package already in place");
            owner->installStep = installSteps::unpackMainPackage;
            owner->entryPlaced = true;
            owner->workerFinished.store (true);
            setRowC (owner);
            owner->startTimer (0);
            return;
        }

        owner->installStep = installSteps::mainPackage;
        owner->workerFinished.store (false);
        owner->downloadTarget = juce::File (owner->preliminaryFolderPath + "/solVarine2Arm64.zip");
        owner->downloadTarget.deleteFile();
        owner->currentUrlText = mainPackageUrl (owner);
        startTransfer (owner);
        restartTransfer (owner);
    }
    owner->startTimer (100);
}

void runMainPackageStep (MainComponent* owner)
{
    switch (checkTransfer (owner))
    {
        case TransferCheck::noTask:
            // The overlay is for a connection that cannot be made, not for a server that answers.
            showNoConnectionOverlay (owner, true);
            restartTransfer (owner);
            break;

        case TransferCheck::error:
            logErrorStatus (owner);
            // Ended without any answer (refused, timed out, nothing said): as good as no
            // connection, whichever came first, the transport's time-out or the stall watch.
            if (owner->downloadTask->statusCode() == 0 && owner->downloadTask->serverFailed())
                showNoConnectionOverlay (owner, true);
            if (transferFailedForGood (owner, libraryLayout::mainPackageName))
            {
                goToInstruments (owner);
                break;
            }
            restartTransfer (owner);
            break;

        case TransferCheck::shortFile:
            restartTransfer (owner);
            break;

        case TransferCheck::finished:
            if (workerIsRunning (owner))
                break; // the catalogue job's thread winds down: a start now would be lost
            noteFileArrived (owner);
            // The transfer stays: should the package not unpack, its identity tells a package
            // damaged on the server from one damaged on the way.
            owner->currentUrl.reset();
            owner->installStep = installSteps::unpackMainPackage;
            owner->workerFinished.store (false);
            startWorkerJob (owner);
            setRowC (owner);
            break;

        case TransferCheck::running:
        {
            // A server that took the connection but never answered is as good as none.
            const auto* stalled = owner->downloadTask.get();
            const bool unanswered = stalled->statusCode() == 0;
            checkSpeed (owner);
            if (unanswered && owner->downloadTask.get() != stalled)
                showNoConnectionOverlay (owner, true);
            owner->commentLabel.setFont (plainFont (16.0f));
            owner->commentLabel.setText ("1. solvarine2.zip downloaded" + progressTail (owner),
                                         juce::dontSendNotification);
            break;
        }
    }
    if (owner->installStep == installSteps::mainPackage)
        fetchFirstInstrumentsAhead (owner);
    owner->startTimer (200);
}

void runUnpackMainPackageStep (MainComponent* owner)
{
    restoreStatusLineBounds (owner);
    if (owner->workerFinished.load (std::memory_order_acquire) && owner->packageBroken)
    {
        // Not unpacked whole: the main package is fetched again.
        owner->installStep = installSteps::mainPackage;
        owner->downloadTarget = juce::File (owner->preliminaryFolderPath + "/solVarine2Arm64.zip");
        owner->currentUrlText = mainPackageUrl (owner);
        if (unpackAgainOnceSpaceIsFreed (owner))
        {
            // The package stayed: it is unpacked again after a slow wait.
            owner->installStep = installSteps::unpackMainPackage;
            juce::Component::SafePointer<MainComponent> safe (owner);
            juce::Timer::callAfterDelay (5000,
                                         [safe]
                                         {
                                             if (auto* c = safe.getComponent();
                                                 c != nullptr && c->installStep == installSteps::unpackMainPackage &&
                                                 ! workerIsRunning (c))
                                                 startWorkerJob (c);
                                         });
        }
        else if (packageFailedForGood (owner, libraryLayout::mainPackageName))
            goToInstruments (owner);
        else
            refetchBrokenPackage (owner, "\nmain package broken, fetched again");
    }
    else if (owner->workerFinished.load (std::memory_order_acquire))
    {
        if (owner->entryPlaced)
            recordMainPackage (owner);
        else
            noteMissing (owner, libraryLayout::mainPackageName, "(not placed)");
        goToInstruments (owner);
    }
    if (owner->installStep == installSteps::unpackMainPackage)
        fetchFirstInstrumentsAhead (owner);
    owner->startTimer (100);
}
