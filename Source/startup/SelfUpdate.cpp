#include "MainComponent.h"
#include "ServerRequests.h"
#include "Startup.h"
#include "system/Platform.h"
#include "ui/MessageBoxes.h"

namespace
{
/** Reads the whole body; false when it ended before the announced length. */
bool readWholeBody (juce::InputStream& stream, juce::MemoryBlock& body)
{
    const auto announced = stream.getTotalLength();
    stream.readIntoMemoryBlock (body, announced);
    return announced < 0 || (juce::int64)body.getSize() >= announced;
}

bool writeFile (const juce::File& file, const juce::MemoryBlock& body)
{
    file.deleteFile();
    juce::FileOutputStream out (file, 16384);
    if (! out.openedOk())
        return false;
    const bool written = out.write (body.getData(), body.getSize());
    out.flush();
    return written && out.getStatus().wasOk();
}
} // namespace

void download_new_installer (MainComponent* owner)
{
    const auto name = installerName (owner->newestInstallerVersion);
    const auto url = serverUrl ("/solVarine" + name + ".zip");
    const juce::File target (homePath ("~/Downloads/solVarine " + name + ".zip"));
    const auto couldNotFetch = [&]
    { showMessageBox (juce::MessageBoxIconType::InfoIcon, "couldn't find solVarine " + name + ".", {}); };

    owner->versionStream = openServerStream (url);
    if (owner->versionStream == nullptr)
    {
        couldNotFetch();
        return;
    }

    // The archive is written beside its final name and renamed only once it is complete, so a
    // broken transfer never leaves a damaged installer where the user is told to look.
    juce::MemoryBlock body;
    const auto partial = target.getSiblingFile (target.getFileName() + ".part");
    if (! readWholeBody (*owner->versionStream, body) || ! writeFile (partial, body) || ! partial.moveFileTo (target))
    {
        partial.deleteFile();
        couldNotFetch();
    }
}
