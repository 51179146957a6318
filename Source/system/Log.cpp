#include "Log.h"

#include "MainComponent.h"

void writeStringToDisk (MainComponent* owner, juce::String text)
{
    const juce::ScopedLock lock (owner->logLock);
    if (owner->logStream == nullptr)
        return;
    owner->logStream->write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    owner->logStream->flush();
}

void openInstallationLog (MainComponent* owner)
{
    auto stream = juce::File (owner->preliminaryFolderPath + "/InstallationLogFile.txt").createOutputStream (32768);
    const juce::ScopedLock lock (owner->logLock);
    owner->logStream = std::move (stream);
}
