#include "MainComponent.h"
#include "BackgroundFetch.h"
#include "ServerRequests.h"
#include "Startup.h"
#include "system/Platform.h"
#include "ui/MessageBoxes.h"

namespace
{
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

    // Fetched in the background: the window stays responsive and can be closed meanwhile.
    owner->startupFetch = std::make_unique<BackgroundFetch> (
        url,
        [name, target] (ServerResponse response)
        {
            // The archive is written beside its final name and renamed only once it is complete,
            // so a broken transfer never leaves a damaged installer where the user is told to look.
            const auto partial = target.getSiblingFile (target.getFileName() + ".part");
            if (! response.complete || isErrorStatus (response.status) || ! writeFile (partial, response.body) ||
                ! partial.moveFileTo (target))
            {
                partial.deleteFile();
                showMessageBox (juce::MessageBoxIconType::InfoIcon, "couldn't find solVarine " + name + ".", {});
            }
        });
}
