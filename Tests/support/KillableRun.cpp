#include "KillableRun.h"

#include "MainComponent.h"
#include "TestHelpers.h"
#include "target/TargetSelection.h"
#include "ui/Commands.h"

#include <cstring>

#if JUCE_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace
{
const char* const runFlag = "--killable-run=";

/** The settings a run depends on, and what it is to do, for the process started. */
juce::var describe (const juce::File& target, const juce::File& library, bool update, bool continuing)
{
    const auto& s = settings();
    auto* d = new juce::DynamicObject();
    d->setProperty ("target", target.getFullPathName());
    d->setProperty ("library", library.getFullPathName());
    d->setProperty ("update", update);
    d->setProperty ("continuing", continuing);
    d->setProperty ("baseUrl", s.baseUrl);
    d->setProperty ("premiumEdition", s.premiumEdition);
    d->setProperty ("rootPrefix", s.rootPrefix);
    d->setProperty ("homeFolder", s.homeFolder);
    d->setProperty ("sudoProgram", s.sudoProgram);
    d->setProperty ("stallSeconds", s.stallSeconds);
    d->setProperty ("connectTimeoutSeconds", s.connectTimeoutSeconds);
    d->setProperty ("filesInFlight", s.filesInFlight);
    d->setProperty ("connectionsAtMost", s.connectionsAtMost);
    d->setProperty ("segmentBytesAtLeast", s.segmentBytesAtLeast);
    d->setProperty ("retryFirstSeconds", s.retryFirstSeconds);
    d->setProperty ("retryCapSeconds", s.retryCapSeconds);
    d->setProperty ("listAttempts", s.listAttempts);
    d->setProperty ("giveUpSeconds", s.giveUpSeconds);
    d->setProperty ("serverFolders", s.serverFolders.joinIntoString ("\n"));
    d->setProperty ("listBytesAheadAtMost", (juce::int64)s.listBytesAheadAtMost);
    d->setProperty ("unannouncedBytesAtMost", s.unannouncedBytesAtMost);
    d->setProperty ("freeBytesOnVolume", s.freeBytesOnVolume);
    return juce::var (d);
}

void takeSettings (const juce::var& d)
{
    auto& s = settings();
    s.baseUrl = d["baseUrl"].toString();
    s.premiumEdition = (bool)d["premiumEdition"];
    s.rootPrefix = d["rootPrefix"].toString();
    s.homeFolder = d["homeFolder"].toString();
    s.sudoProgram = d["sudoProgram"].toString();
    s.stallSeconds = d["stallSeconds"];
    s.connectTimeoutSeconds = d["connectTimeoutSeconds"];
    s.filesInFlight = d["filesInFlight"];
    s.connectionsAtMost = d["connectionsAtMost"];
    s.segmentBytesAtLeast = (juce::int64)d["segmentBytesAtLeast"];
    s.retryFirstSeconds = d["retryFirstSeconds"];
    s.retryCapSeconds = d["retryCapSeconds"];
    s.listAttempts = d["listAttempts"];
    s.giveUpSeconds = d["giveUpSeconds"];
    s.serverFolders = juce::StringArray::fromLines (d["serverFolders"].toString());
    s.listBytesAheadAtMost = (size_t)(juce::int64)d["listBytesAheadAtMost"];
    s.unannouncedBytesAtMost = (juce::int64)d["unannouncedBytesAtMost"];
    s.freeBytesOnVolume = (juce::int64)d["freeBytesOnVolume"];
}
} // namespace

std::unique_ptr<MainComponent> makeCheckedComponent()
{
    // On the screen as in the window, so that JUCE's checks see a component touched off the
    // message thread (they pass over components that are not showing).
    auto c = std::make_unique<MainComponent>();
    c->setVisible (true);
    c->addToDesktop (0);
    // The start-up check runs in the background: its end is the window ready or an alert up.
    pumpUntil ([&] { return c->startupChecked; }, 30000);
    return c;
}

bool runHasEnded (MainComponent& c)
{
    if (c.isTimerRunning())
        return false;
    const auto comment = c.commentLabel.getText();
    return comment.startsWith ("solVarine ") || comment == "Installation cancelled" || comment == "download error." ||
           comment == "Installation incomplete" || comment == "The folder cannot be written." ||
           comment.startsWith ("The server lacks ") || comment == "Update incomplete" ||
           comment.startsWith ("The disk is full");
}

std::unique_ptr<MainComponent> startRunAsTheCommandsDo (const juce::File& target, const juce::File& library,
                                                        bool update, bool continuing, juce::String* question)
{
    auto c = makeCheckedComponent();
    c->adminPassword = "known";
    assignServerFolders (c.get());
    if (update)
    {
        c->updateMode = true;
        updateTargetChosen (c.get(), { library });
    }
    else
    {
        installTargetChosen (c.get(), { target });
    }
    if (auto* alert = continuing ? waitForAlertWindow ("An interrupted ") : nullptr)
    {
        if (question != nullptr)
            *question = alert->getName();
        alert->triggerButtonClick ("OK");
    }
    return c;
}

KillableRun::KillableRun (const juce::File& target, const juce::File& library, bool update, bool continuing)
    : description (
          target.getSiblingFile ("killable run " + juce::String::toHexString (juce::Random().nextInt64()) + ".json"))
{
    description.replaceWithText (juce::JSON::toString (describe (target, library, update, continuing)));
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // Its output goes nowhere: nothing reads it while it runs.
    process.start (juce::StringArray{ self.getFullPathName(), runFlag + description.getFullPathName() }, 0);
}

KillableRun::~KillableRun()
{
    kill();
    for (const auto& f : { description, started(), ended() })
        f.deleteFile();
}

// JUCE's isRunning reaps a process that has ended; a reaped one is never signalled (its number
// may belong to another process by then).
bool KillableRun::isRunning() const { return const_cast<juce::ChildProcess&> (process).isRunning(); }

bool KillableRun::kill()
{
    if (isRunning())
        process.kill();
    return process.waitForProcessToFinish (10000);
}

std::optional<int> KillableRun::runIfAsked (int argc, char** argv)
{
    juce::File file;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp (argv[i], runFlag, std::strlen (runFlag)) == 0)
            file = juce::File (juce::String::fromUTF8 (argv[i] + std::strlen (runFlag)));
    if (file == juce::File())
        return std::nullopt;
#if JUCE_LINUX
    prctl (PR_SET_PDEATHSIG, SIGKILL); // never outlives the test that started it
#endif
    const auto d = juce::JSON::parse (file);
    // Never a run with the real home or system root: only what the test described.
    for (auto* key : { "target", "library", "rootPrefix", "homeFolder" })
        if (! juce::File::isAbsolutePath (d[key].toString()))
            return 2;
    takeSettings (d);
    auto c = startRunAsTheCommandsDo (juce::File (d["target"].toString()), juce::File (d["library"].toString()),
                                      (bool)d["update"], (bool)d["continuing"]);
    startedBeside (file).create();
    // Until the run ends, if nobody kills it first (bounded all the same).
    if (! pumpUntil ([&] { return runHasEnded (*c); }, 300000))
        return 3;
    endedBeside (file).replaceWithText (c->commentLabel.getText());
    return 0;
}
