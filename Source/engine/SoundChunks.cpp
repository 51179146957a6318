#include "Completion.h"
#include "MainComponent.h"
#include "StateMachine.h"
#include "Supervision.h"
#include "system/Log.h"
#include "ui/Display.h"

namespace
{
bool chunkIsSkipped (MainComponent* owner, const file5formats& e)
{
    const bool premiumOnly = e.name.contains ("96kHz");
    return e.lastChanged <= owner->versionOnDisk || (premiumOnly && ! owner->premiumInstallation);
}

void startChunk (MainComponent* owner, const file5formats& e)
{
    const auto sounds = owner->preliminaryFolderPath + "/data/groups/" + e.path + "/sounds";
    owner->currentUrlText = e.urlPrefix + "/" + owner->serverFolders[e.where] + "/sounds/" + e.webName + ".dat";
    writeStringToDisk (owner, "\nbig7 " + e.name);
    owner->downloadTarget = juce::File (sounds + "/" + e.name);
    juce::File (sounds).createDirectory();
    writeStringToDisk (owner, "\nbig URL " + owner->currentUrlText);
    writeStringToDisk (owner, "\nbig localFile " + owner->downloadTarget.getFullPathName());
    if (owner->downloadTarget.existsAsFile())
        owner->downloadTarget.deleteFile();

    startTransfer (owner);
    if (owner->downloadTask == nullptr)
    {
        restartTransfer (owner);
        writeStringToDisk (owner, "\nbig8 reestablish download");
    }
}

void superviseChunk (MainComponent* owner, const file5formats& e)
{
    switch (checkTransfer (owner))
    {
        case TransferCheck::noTask:
            restartTransfer (owner);
            writeStringToDisk (owner, "\nbig9 downloadTask null");
            break;

        case TransferCheck::error:
            writeStringToDisk (owner, "\nbig10 download error");
            logErrorStatus (owner);
            restartTransfer (owner);
            break;

        case TransferCheck::shortFile:
            writeStringToDisk (owner, "\nbig11 download incomplete " + juce::String (owner->downloadTarget.getSize()) +
                                          " " + juce::String (owner->expectedLength));
            restartTransfer (owner);
            break;

        case TransferCheck::finished:
            writeStringToDisk (owner, "\nbig download finished");
            owner->downloadTask.reset();
            owner->currentUrl.reset();
            ++owner->entryIndex;
            break;

        case TransferCheck::running:
            checkSpeed (owner);
            owner->step4Label.setText ("4. downloading " + e.name + progressTail (owner), juce::dontSendNotification);
            break;
    }
}
} // namespace

void prepareDownloadingSounds (MainComponent* owner)
{
    const auto p = owner->preliminaryFolderPath;
    for (auto& group : juce::File (p + "/data/groups").findChildFiles (juce::File::findDirectories, false, "*"))
    {
        if (group.findChildFiles (juce::File::findDirectories, false, "*").isEmpty())
        {
            showComment (owner, "Installation cancelled");
            owner->tickInterval = -1;
            return;
        }
    }

    juce::File (p + "/download").deleteRecursively();
    owner->installStep = 6;
    owner->entryIndex = 0;

    owner->commentLabel.setFont (juce::Font (16.0f, juce::Font::plain));
    setStatusLine (owner->commentLabel, "1. solvarine2.zip downloaded", juce::Colours::black);
    setStatusLine (owner->step2Label, "2. uncompressed solVarine", juce::Colours::black);
    setStatusLine (owner->step3Label, "3. instruments downloaded", juce::Colours::black);
    setStatusLine (owner->step4Label, "4. download sounds", juce::Colours::black);

    owner->currentUrl.reset();
    owner->tickInterval = 100;
}

void runSoundChunkStep (MainComponent* owner)
{
    const auto& entries = owner->chunkEntries;
    const int n = (int)entries.size();

    if (owner->entryIndex >= n)
    {
        solVarine_successfully_installed (owner);
        return;
    }

    const auto& e = entries[(size_t)owner->entryIndex];
    if (chunkIsSkipped (owner, e) || (owner->currentUrl == nullptr && ! e.partType.contains ("true")))
    {
        // Skipped, or not on the server (its exist text lacks "true"): pass over it at once.
        ++owner->entryIndex;
        if (owner->entryIndex >= n)
            solVarine_successfully_installed (owner);
        else
            owner->startTimer (0);
        return;
    }

    if (owner->currentUrl != nullptr)
        superviseChunk (owner, e);
    else
        startChunk (owner, e);

    if (owner->entryIndex < n)
        owner->startTimer (200);
    else
        solVarine_successfully_installed (owner);
}
