/*
 * Gives each test its own temporary folders, a program configured to use them, and a generated
 * distribution behind a local server. SetUp points the settings at the folders; serve must come
 * before a component is made, because it starts the server and fills in the base URL that the
 * start-up check uses.
 */
#include "Fixtures.h"

#include "KillableRun.h"

#include "net/ServerGate.h"

#include "target/TargetSelection.h"
#include "ui/Commands.h"
#include "ui/MessageBoxes.h"

void DistributionFixture::SetUp()
{
    distribution = temp.file ("distribution");
    home = temp.file ("home");
    systemRoot = temp.file ("root");
    target = temp.file ("target folder");
    for (auto& f : { distribution, home, systemRoot, target, home.getChildFile ("Downloads"),
                     systemRoot.getChildFile ("Library/Application Support") })
        f.createDirectory();

    setHome (home);
    settings().rootPrefix = systemRoot.getFullPathName();
    settings().sudoProgram = testSourceFolder().getChildFile ("support/fake-sudo.sh").getFullPathName();
    settings().stallSeconds = 2.0;
    // The failure policy's waits, shortened: the order of a second instead of a minute.
    settings().retryFirstSeconds = 0.2;
    settings().retryCapSeconds = 1.5;
    settings().giveUpSeconds = 3.0;
    ServerGate::resetAll();
    setenv ("FAKE_SUDO_PASSWORD", "right password", 1);
    forgetShownMessageBoxes();
}

void DistributionFixture::TearDown()
{
    // Open boxes are closed while the server still runs, since closing them turns the message
    // loop.
    dismissAllModals();
    server.reset();
}

void DistributionFixture::serve (DistributionSpec newSpec, bool https)
{
    spec = newSpec;
    // The server outlives a second call, so its port stays the same and https counts only the
    // first time. It reads files at each request, so the new tree needs no restart.
    if (server == nullptr)
        server = std::make_unique<TestServer> (distribution.getFullPathName().toStdString(),
                                               https ? testCertificate().getFullPathName().toStdString() : "",
                                               https ? testCertificateKey().getFullPathName().toStdString() : "");
    settings().baseUrl = server->baseUrl();
    // Whatever prefix the caller gave is replaced, because the port is known only once the server
    // is bound.
    spec.urlPrefix = settings().baseUrl + "/files/software";
    // Files of an earlier spec would otherwise still be served.
    distribution.deleteRecursively();
    generated = generateDistribution (distribution, spec);
}

std::unique_ptr<MainComponent> DistributionFixture::makeComponent() { return makeCheckedComponent(); }

std::unique_ptr<MainComponent> DistributionFixture::startInstall()
{
    auto c = makeComponent();
    c->adminPassword = "known";
    assignServerFolders (c.get());
    installTargetChosen (c.get(), { target });
    return c;
}

bool DistributionFixture::waitForRunToEnd (MainComponent& c, int timeoutMs)
{
    return pumpUntil ([&] { return runHasEnded (c); }, timeoutMs);
}

juce::String DistributionFixture::serverPath (const juce::String& relative) const
{
    return "/files/software/" + relative;
}

void DistributionFixture::publishVersion205()
{
    DistributionSpec s;
    s.libraryVersion = "2.05";
    s.changedInstruments = { 1 };
    s.changedParts = { 1 };
    s.changedChunks = { 0, 5, 13 };
    serve (s);
    server->resetCounts();
}
