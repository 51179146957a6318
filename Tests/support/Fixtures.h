#pragma once

#include <gtest/gtest.h>

#include "DistributionGenerator.h"
#include "MainComponent.h"
#include "TestHelpers.h"
#include "TestServer.h"

/** A generated distribution served by a test server on 127.0.0.1, with the installer's
    settings pointed at it, HOME and the system root in temporary folders, and the stand-in sudo. */
class DistributionFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** Generates the distribution (again) with the given spec and serves it. */
    void serve (DistributionSpec spec, bool https = false);

    /** A MainComponent that has run its start-up check against the server. */
    std::unique_ptr<MainComponent> makeComponent();

    /** A component that has started an installation into `target` as the Install command
        would, with the administrator password already known (the prompt has tests of its own). */
    std::unique_ptr<MainComponent> startInstall();

    /** Runs the message loop until the run has ended (timer stopped and the final report shown,
        or a comment), at most timeoutMs. */
    bool waitForRunToEnd (MainComponent& c, int timeoutMs);

    juce::String serverPath (const juce::String& relative) const;

    /** The server now announces 2.05 with some instruments, parts and chunks changed
        (instrument 1, part 1, chunks 0, 5 and 13); the request counts start again. */
    void publishVersion205();

    SettingsScope scope;
    TempFolder temp;
    juce::File distribution, home, systemRoot, target;
    std::unique_ptr<TestServer> server;
    DistributionSpec spec;
    GeneratedDistribution generated;
};
