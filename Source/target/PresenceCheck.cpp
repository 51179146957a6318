#include "PresenceCheck.h"
#include "engine/InstallSteps.h"

#include "MainComponent.h"
#include "engine/LibraryRepair.h"
#include "record/LibraryManifest.h"
#include "target/TargetSelection.h"
#include "ui/Display.h"
#include "worker/UnzipWorker.h"

namespace
{
/** Waits on the message thread for the worker's catalogue job, without the run's timer: the
    run has not started, and must not. */
void whenListsAreIn (MainComponent* owner, std::function<void (MainComponent*)> then)
{
    juce::Component::SafePointer<MainComponent> safe (owner);
    juce::Timer::callAfterDelay (100,
                                 [safe, then]
                                 {
                                     auto* c = safe.getComponent();
                                     if (c == nullptr)
                                         return;
                                     if (c->workerFinished.load (std::memory_order_acquire) && ! workerIsRunning (c))
                                         then (c);
                                     else
                                         whenListsAreIn (c, then);
                                 });
}
} // namespace

void checkPresenceWithoutTakingOver (MainComponent* owner, std::function<void (MainComponent*, bool whole)> then)
{
    const auto preliminary = owner->preliminaryFolderPath;
    // The lists come into a folder of their own beside the library, where the update would
    // build; the catalogue job deletes them once read, and the folder goes after.
    const auto lists =
        juce::File (owner->productFolderPath)
            .getParentDirectory()
            .getNonexistentChildFile (".solVarine lists " +
                                          juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()),
                                      {}, false);
    owner->preliminaryFolderPath = lists.getFullPathName();
    // The edition as the update would take it, so that its own files are looked for.
    if (juce::File (owner->productFolderPath + premiumProbeFile).exists())
        owner->premiumInstallation = true;
    // Not yet an update: nothing has been taken over, and the job looks at no library.
    owner->updateMode = false;
    owner->installStep = installSteps::catalogue;
    owner->jobVersionLine3 = owner->versionLine3;
    owner->workerFinished.store (false);
    showComment (owner, "Checking the library");
    owner->keepAwake.holdWhile (true); // the lists may take a while on a slow line
    createWorker (owner);
    startWorkerJob (owner);
    whenListsAreIn (owner,
                    [preliminary, lists, then] (MainComponent* c)
                    {
                        lists.deleteRecursively();
                        c->keepAwake.holdWhile (false);
                        c->preliminaryFolderPath = preliminary;
                        c->updateMode = true;
                        c->installStep = installSteps::catalogue;
                        c->workerFinished.store (false);
                        // What the lists' own folder met is not the library's.
                        c->diskFullSeen = false;
                        c->listUnwritable = false;
                        c->folderUnwritableShown = false;
                        // A list the server refuses for good would stop the update before it
                        // read anything, with the library taken over: nothing starts, the
                        // comment says why.
                        if (c->listLacking)
                            return;
                        if (! c->catalogueComplete)
                        {
                            then (c, false); // the update run asks again, with its own waits
                            return;
                        }
                        const juce::File library (c->productFolderPath);
                        findEntriesMissingFromLibrary (c, library);
                        const bool whole = c->repair.isEmpty();
                        if (whole)
                        {
                            // What it holds, as it holds it: the next Update checks against this.
                            const auto manifest = manifestOfCompletedRun (c, library);
                            if (! manifest.write (LibraryManifest::fileFor (c->productFolderPath)))
                                LibraryManifest::fileFor (c->productFolderPath).deleteFile();
                        }
                        then (c, whole);
                    });
}
