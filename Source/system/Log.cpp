#include "Log.h"
#include "catalogue/LibraryLayout.h"

#include "MainComponent.h"

void writeStringToDisk (MainComponent* owner, juce::String text)
{
    const juce::ScopedLock lock (owner->logLock);
    if (owner->logStream == nullptr)
        return;
    // The stream has no buffer: each text goes to the system in one write, so the file holds it
    // even if the program ends abruptly. Its flush would also wait for the disk (fsync) at every
    // line, several times a file: what a power cut takes of the log is only the last lines.
    owner->logStream->write (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void openInstallationLog (MainComponent* owner)
{
    const juce::File file (owner->preliminaryFolderPath + "/" + juce::String (libraryLayout::logFileName));
    // A link planted at its name (in a library on a shared or external drive) would take the log.
    if (file.isSymbolicLink())
        file.deleteFile();
    auto stream = file.createOutputStream (0);
    const juce::ScopedLock lock (owner->logLock);
    owner->logStream = std::move (stream);
}
