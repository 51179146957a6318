#include "SelfUpdate.h"

#include "MainComponent.h"
#include "BackgroundFetch.h"
#include "net/ServerRequests.h"
#include "Startup.h"
#include "engine/RunProgress.h"
#include "system/DownloadedFiles.h"
#include "system/Platform.h"
#include "ui/Display.h"
#include "ui/MessageBoxes.h"

#include <cerrno>
#include <cstring>

namespace
{
/** Writes the whole file; on failure, says why (and leaves errno as the failing call set it). A
    write cut short by a full disk is a failure, whatever the stream's status says. */
juce::Result writeFile (const juce::File& file, const juce::MemoryBlock& body)
{
    file.deleteFile();
    juce::FileOutputStream out (file, 16384);
    if (! out.openedOk())
        return out.getStatus();
    errno = 0;
    if (! out.write (body.getData(), body.getSize()))
        return juce::Result::fail (std::strerror (errno != 0 ? errno : ENOSPC));
    out.flush();
    if (out.getStatus().failed())
        return out.getStatus();
    if (out.getPosition() != (juce::int64)body.getSize())
        return juce::Result::fail (std::strerror (ENOSPC));
    return juce::Result::ok();
}
} // namespace

void download_new_installer (MainComponent* owner)
{
    const auto name = installerName (owner->newestInstallerVersion);
    const auto url = serverUrl ("/solVarine" + name + ".zip");
    const juce::File target (homePath ("~/Downloads/solVarine " + name + ".zip"));
    // The name comes from the server's tag: the archive lands in the download folder or nowhere.
    if (target.getParentDirectory() != juce::File (homePath ("~/Downloads")))
        return;

    // Fetched in the background: the window stays responsive and shows how far it has come. The
    // run's comment comes once the archive is in the download folder (or has failed).
    showComment (owner, "downloading solVarine " + name);
    juce::Component::SafePointer<MainComponent> safe (owner);
    owner->startupFetch = std::make_unique<BackgroundFetch> (
        url,
        [safe, name, target, url] (ServerResponse response)
        {
            // The archive is written beside its final name and renamed only once it is complete,
            // so a broken transfer never leaves a damaged installer where the user is told to look.
            const auto partial = target.getSiblingFile (target.getFileName() + ".part");
            const bool arrived = response.complete && ! isErrorStatus (response.status);
            if (! arrived && (response.status == 0 || isErrorStatus (response.status)))
            {
                showMessageBox (juce::MessageBoxIconType::InfoIcon, "couldn't find solVarine " + name + ".", {});
            }
            else if (! arrived)
            {
                showMessageBox (juce::MessageBoxIconType::WarningIcon, "couldn't download solVarine " + name + ".",
                                "The connection broke off before the whole installer had arrived. Please start this "
                                "installer again to fetch it anew.");
            }
            else
            {
                errno = 0;
                auto written = target.getParentDirectory().createDirectory();
                if (written.wasOk())
                    written = writeFile (partial, response.body);
                if (written.wasOk())
                {
                    markAsDownloadedFrom (partial, url); // the system checks it before it opens
                    errno = 0;                           // a volume without such marks says so: no failure of the save
                }
                if (written.wasOk() && ! partial.moveFileTo (target))
                    written = juce::Result::fail (std::strerror (errno != 0 ? errno : EIO));
                const int error = errno; // before the clean-up below sets it anew
                if (written.failed())
                {
                    partial.deleteFile();
                    const auto why = whySavingFailed (error, written.getErrorMessage());
                    showMessageBox (juce::MessageBoxIconType::WarningIcon, "couldn't save solVarine " + name + ".",
                                    "The newest installer could not be written into '" +
                                        target.getParentDirectory().getFullPathName() + "': " + why);
                }
            }
            if (auto* c = safe.getComponent())
            {
                showComment (c, "Installation cancelled");
                if (target.existsAsFile())
                {
                    // Below the comment, on lines of their own: the path is shown whole (a long
                    // one wraps), never cut off.
                    c->step2Label.setBounds (40, 150, 600, 60);
                    c->step2Label.setJustificationType (juce::Justification::topLeft);
                    c->step2Label.setText ("The newest installer is in your download folder:\n'" +
                                               target.getFullPathName() + "'.",
                                           juce::dontSendNotification);
                }
            }
        },
        [safe, name] (juce::int64 received, juce::int64 announced)
        {
            if (auto* c = safe.getComponent())
                c->commentLabel.setText ("downloading solVarine " + name + ": " + bytesText (received) +
                                             (announced > 0 ? " of " + bytesText (announced) : juce::String()),
                                         juce::dontSendNotification);
        });
}
