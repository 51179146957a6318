#include <gtest/gtest.h>

#include "Fixtures.h"
#include "net/Backoff.h"
#include "net/ServerGate.h"
#include "record/RunRecord.h"
#include "target/TargetSelection.h"
#include "ui/Commands.h"
#include "system/Log.h"
#include "ui/Display.h"
#include "engine/StateMachine.h"
#include "ui/MessageBoxes.h"

#include <curl/curl.h>

TEST (Backoff, WaitsDoubleFromAboutASecondUpToAboutAMinuteWithJitter)
{
    SettingsScope scope;
    settings().retryFirstSeconds = 1.0;
    settings().retryCapSeconds = 60.0;
    const int nominal[] = { 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000 };
    for (int round = 0; round < 20; ++round)
    {
        Backoff backoff;
        for (int i = 0; i < 8; ++i)
        {
            const int wait = backoff.failed();
            EXPECT_GE (wait, nominal[i] * 8 / 10);
            EXPECT_LE (wait, nominal[i] * 12 / 10);
        }
        backoff.reset();
        EXPECT_LE (backoff.failed(), 1200) << "progress starts the waits over";
    }
    Backoff honoured;
    EXPECT_GE (honoured.failed (30000), 30000) << "Retry-After";
    EXPECT_LE (honoured.failed (24 * 3600 * 1000), Backoff::retryAfterLimitMs) << "within a sane bound";

    struct Case
    {
        const char* header;
        int expectedMs;
    };
    for (auto c : { Case{ "120", 120000 }, Case{ "", -1 }, Case{ "soon", -1 }, Case{ "99999999999", 600000 },
                    Case{ "Wed, 21 Oct 2015 07:28:00 GMT", 0 } })
        EXPECT_EQ (retryAfterMs (c.header), c.expectedMs) << c.header;
}

TEST (ServerGate, WhileTheServerFailsOneProbeAtATimeGoesAfterAGrowingWait)
{
    SettingsScope scope;
    settings().retryFirstSeconds = 0.05;
    ServerGate gate;
    bool probe = false;
    ASSERT_TRUE (gate.tryEnter (probe));
    EXPECT_FALSE (probe);

    // Four transfers fail at once: the wait is that of one failure, not four.
    for (int i = 0; i < 4; ++i)
        gate.serverFailed (false);
    EXPECT_FALSE (gate.tryEnter (probe));
    EXPECT_LE (gate.msUntilOpen(), 60);
    ASSERT_TRUE (pumpUntil ([&] { return gate.tryEnter (probe); }, 2000));
    EXPECT_TRUE (probe);
    bool other = false;
    EXPECT_FALSE (gate.tryEnter (other)) << "one probe at a time";
    gate.serverFailed (true);
    EXPECT_GT (gate.msUntilOpen(), 60) << "a failed probe lengthens the wait";
    ASSERT_TRUE (pumpUntil ([&] { return gate.tryEnter (probe); }, 2000));
    gate.serverAnswered (true);
    EXPECT_TRUE (gate.tryEnter (other));
    EXPECT_FALSE (other) << "an answer opens the gate for all";
}

class FailurePolicy : public DistributionFixture
{
protected:
    juce::String log() const
    {
        return target.getChildFile ("incomplete solVarine do not use/InstallationLogFile.txt").loadFileAsString();
    }
};

TEST_F (FailurePolicy, AnOutageAnsweredWith503CostsAFewRequestsAndTheRunEndsExact)
{
    DistributionSpec s;
    s.chunksPerInstrument = 12;
    serve (s);
    // Each instrument's later sound files hold their bodies back a moment (less than the stall
    // time), so files are still to be asked for when the outage begins: the walk otherwise takes
    // every file fetched ahead in one tick, and may be past them all.
    for (auto& path : generated.entryPaths)
        if (path.contains ("/sounds/") && path.fromLastOccurrenceOf ("_c", false, false).getIntValue() >= 4)
            server->addFault (path.toStdString(), { Fault::Kind::stall, 0, 100, 1500, 1 });
    auto c = startInstall();
    ASSERT_TRUE (pumpUntil ([&] { return c->installStep == 6 && c->entryIndex > 2; }, 60000));

    // Four seconds of outage while the sound files are in flight.
    server->setOutage (503);
    pumpFor (4000);
    server->setOutage (0);
    const int duringOutage = server->outageRequestCount();

    ASSERT_TRUE (waitForRunToEnd (*c, 60000)) << c->commentLabel.getText();
    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (target.getChildFile ("solVarine2 Premium"))),
               juce::StringArray());
    // The transfers in flight fail once each; then one probe at a time, after waits of 0.2, 0.4,
    // 0.8 and 1.5 s (with jitter). Retried at the tick rate, five transfers would have made
    // about a hundred requests.
    EXPECT_GE (duringOutage, 2);
    EXPECT_LE (duringOutage, 16);
}

TEST_F (FailurePolicy, AnHttpErrorInStepOneIsNoMissingConnection)
{
    serve ({});
    server->addFault (serverPath ("Qw7pLm2X/solVarine2Arm64.zip").toStdString(),
                      { Fault::Kind::errorStatus, 500, 0, 0, 3 });
    auto c = startInstall();
    bool overlaySeen = false;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            overlaySeen = overlaySeen || c->noInternetPanel.isVisible();
            return c->installStep >= 3;
        },
        30000));
    EXPECT_FALSE (overlaySeen) << "the server answered: the connection is there";
    EXPECT_TRUE (log().contains ("\nHTTP status 500 "));
}

TEST_F (FailurePolicy, ATransferWithoutAnyResponseWritesTheNoTaskLines)
{
    // One file at a time: with files fetched ahead, the few sound files here may all have
    // arrived before the server goes, and no transfer would be left without a response.
    settings().filesInFlight = 0;
    serve ({});
    auto c = startInstall();
    ASSERT_TRUE (pumpUntil ([&] { return c->installStep == 6 && c->entryIndex > 1; }, 60000));
    server->setRefusing (true);
    ASSERT_TRUE (pumpUntil ([&] { return log().contains ("\nbig9 downloadTask null"); }, 20000)) << log();
    // Transfers cut in the middle of a response are errors; from now on none gets a response.
    const auto before = log().length();
    pumpFor (2500);
    EXPECT_FALSE (log().substring (before).contains ("\nbig10 download error")) << "no response is no error status";
    server->setRefusing (false);
    ASSERT_TRUE (waitForRunToEnd (*c, 60000)) << c->commentLabel.getText();
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (target.getChildFile ("solVarine2 Premium"))),
               juce::StringArray());
}

TEST_F (FailurePolicy, AFileThatCannotBeWrittenIsLeftOutAndTold)
{
    serve ({});
    // A sound file whose name is longer than any file system takes.
    const auto lists = distribution.getChildFile ("files/software/Qw7pLm2X/lists");
    auto names = juce::StringArray::fromLines (lists.getChildFile ("all_chunk_files.txt").loadFileAsString());
    names.set (4, names[4] + juce::String::repeatedString ("x", 300));
    lists.getChildFile ("all_chunk_files.txt").replaceWithText (names.joinIntoString ("\n"));

    auto c = startInstall();
    ASSERT_TRUE (waitForRunToEnd (*c, 60000)) << c->commentLabel.getText();
    EXPECT_EQ (c->commentLabel.getText(), "Installation incomplete");
    EXPECT_TRUE (log().contains ("\nleft out: " + names[4] + " (cannot be written here)")) << log();
    const auto boxes = shownMessageBoxes();
    ASSERT_FALSE (boxes.empty());
    EXPECT_EQ (boxes.back().title, "solVarine is not complete");
    EXPECT_TRUE (
        boxes.back().text.startsWith ("solVarine could not get everything from the server:\n- 1 sound file of '"))
        << boxes.back().text;
}

TEST_F (FailurePolicy, TheRunProgressNeverCoversTheWorkersComment)
{
    serve ({});
    auto c = startInstall();
    ASSERT_TRUE (pumpUntil ([&] { return c->installStep == 4 && c->runProgressLabel.isVisible(); }, 60000));
    showComment (c.get(), "Error: couldn't create directory " + target.getFullPathName() + "/a/long/path/of/folders");
    pumpFor (300);
    EXPECT_FALSE (c->runProgressLabel.getBounds().intersects (c->commentLabel.getBounds()));
    EXPECT_FALSE (c->runProgressBar.getBounds().intersects (c->commentLabel.getBounds()));
    EXPECT_LE (c->runProgressBar.getBottom(), c->getHeight());
}

// Answers that asking again will not change: the file is left out after a while and the run
// ends in words, where it was asked for without end.
TEST_F (FailurePolicy, AFileTheServerRefusesForGoodIsLeftOutAndTheRunEnds)
{
    struct Case
    {
        int status;              // the server's answer for the file, 0: none asked, -1: no length, no end
        const char* otherPrefix; // a web line whose address leads nowhere
    };
    const Case cases[] = { { 403, nullptr },
                           { 401, nullptr },
                           { 451, nullptr },
                           { 301, nullptr },                                   // a redirect without a Location
                           { 0, "http://127.0.0.1:99999/files/software" },     // a port curl refuses
                           { 0, "http://sound-files.invalid/files/software" }, // a name that never resolves
                           { -1, nullptr } }; // more than any file may be, its length never announced
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.status);
        serve ({});
        settings().giveUpSeconds = 2.0;
        const auto lists = distribution.getChildFile ("files/software/Qw7pLm2X/lists");
        auto names = juce::StringArray::fromLines (lists.getChildFile ("all_chunk_files.txt").loadFileAsString());
        auto web = juce::StringArray::fromLines (lists.getChildFile ("all_chunk_files_web.txt").loadFileAsString());
        const auto prefix = web[4].upToFirstOccurrenceOf (" ", false, false);
        const auto webName = web[4].fromFirstOccurrenceOf (" ", false, false);
        if (k.otherPrefix != nullptr)
        {
            web.set (4, juce::String (k.otherPrefix) + " " + webName);
            lists.getChildFile ("all_chunk_files_web.txt").replaceWithText (web.joinIntoString ("\n"));
        }
        else
        {
            const auto where =
                juce::StringArray::fromLines (lists.getChildFile ("all_chunk_files_where.txt").loadFileAsString())[4];
            const auto path =
                prefix.fromFirstOccurrenceOf ("://", false, false).fromFirstOccurrenceOf ("/", true, false) + "/" +
                settings().serverFolders[where.getIntValue()] + "/sounds/" + webName + ".dat";
            if (k.status < 0)
                settings().unannouncedBytesAtMost = 100;
            server->addFault (path.toStdString(), k.status < 0 ? Fault{ Fault::Kind::noLength, 0, 0, 0, -1 }
                                                               : Fault{ Fault::Kind::errorStatus, k.status, 0, 0, -1 });
        }

        auto c = startInstall();
        ASSERT_TRUE (waitForRunToEnd (*c, 60000)) << c->commentLabel.getText() << log().getLastCharacters (3000);
        EXPECT_EQ (c->commentLabel.getText(), "Installation incomplete");
        EXPECT_TRUE (log().contains ("\nleft out: " + names[4] + " (")) << log();
        if (k.status < 0)
        {
            EXPECT_TRUE (log().contains ("\nleft out: " + names[4] + " (sent by the server without end)")) << log();
        }
        c.reset();
        server.reset();
        target.deleteRecursively();
        home.getChildFile ("Downloads").deleteRecursively();
    }
}

// A list the server lacks for good stops the run in words, never asked for without end. An
// installation takes its folder of lists away; an update (its program items gone already) keeps
// the library in its folder with its record, and is finished once the list is back.
TEST_F (FailurePolicy, AListTheServerLacksForGoodStopsTheRunInWords)
{
    const auto listPath = serverPath ("Qw7pLm2X/lists/all_chunk_files_where.txt").toStdString();
    const auto lacking = "The server lacks one of the lists of the library's files ('all_chunk_files_where.txt').";
    const auto preliminary = target.getChildFile ("incomplete solVarine do not use");
    serve ({});
    std::unique_ptr<MainComponent> c;
    for (const int status : { 404, 301 }) // 301: a redirect without a target
    {
        SCOPED_TRACE (status);
        server->resetCounts();
        server->addFault (listPath, { Fault::Kind::errorStatus, status, 0, 0, -1 });
        c = startInstall();
        ASSERT_TRUE (waitForRunToEnd (*c, 60000)) << c->commentLabel.getText();
        EXPECT_EQ (c->commentLabel.getText(), juce::String (lacking) + " Please try again later.");
        EXPECT_FALSE (preliminary.exists());
        EXPECT_LE (server->requestCount (listPath), 12) << "asked for with growing waits";
        c.reset();
    }

    server->clearFaults();
    auto install = startInstall();
    ASSERT_TRUE (waitForRunToEnd (*install, 120000));
    install.reset();
    const auto library = target.getChildFile ("solVarine2 Premium");
    publishVersion205();
    server->addFault (listPath, { Fault::Kind::errorStatus, 404, 0, 0, -1 });
    const auto update = [&] (const juce::File& folder, bool continuing)
    {
        auto u = makeComponent();
        assignServerFolders (u.get());
        u->updateMode = true;
        updateTargetChosen (u.get(), { folder });
        if (continuing)
        {
            auto* question = waitForAlertWindow ("An interrupted update was found");
            EXPECT_NE (question, nullptr);
            if (question != nullptr)
                question->triggerButtonClick ("OK");
        }
        EXPECT_TRUE (waitForRunToEnd (*u, 120000)) << u->commentLabel.getText();
        return u;
    };
    c = update (library, false);
    EXPECT_EQ (c->commentLabel.getText(), juce::String (lacking) +
                                              " The update stops here: your library waits in the folder 'incomplete "
                                              "solVarine do not use'. Choose Update with that folder later to finish "
                                              "the update.");
    EXPECT_TRUE (preliminary.getChildFile (RunRecord::fileName).existsAsFile());
    c.reset();

    server->clearFaults();
    c = update (preliminary, true);
    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully updated!");
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (library)), juce::StringArray());
}

// A record that cannot be written is told in the words of the run the user started, without the
// program's own word for it.
TEST_F (FailurePolicy, ARecordThatCannotBeWrittenIsToldInTheWordsOfTheRun)
{
    serve ({});
    for (const bool update : { false, true })
    {
        forgetShownMessageBoxes();
        auto c = makeComponent();
        c->updateMode = update;
        c->preliminaryFolderPath = target.getChildFile ("incomplete solVarine do not use").getFullPathName();
        tellRecordCannotBeWritten (c.get());
        const auto boxes = shownMessageBoxes();
        ASSERT_EQ (boxes.size(), 1u);
        const juce::String run = update ? "update" : "installation";
        EXPECT_EQ (boxes[0].title, "The " + run + " goes on, but cannot note how far it has come");
        EXPECT_TRUE (boxes[0].text.contains ("If the " + run + " is interrupted now")) << boxes[0].text;
        EXPECT_FALSE (boxes[0].text.containsIgnoreCase ("record")) << boxes[0].text;
        dismissAllModals();
    }
}

TEST (FailurePolicyRules, OnlyAnswersThatAskingAgainCannotChangeRefuseTheFile)
{
    struct Case
    {
        int curlResult, status;
        bool refuses;
    };
    const Case cases[] = { { CURLE_OK, 403, true },
                           { CURLE_OK, 400, true },
                           { CURLE_OK, 408, false },
                           { CURLE_OK, 429, false },
                           { CURLE_OK, 503, false },
                           { CURLE_OK, 301, true },                 // a redirect without a Location
                           { CURLE_WRITE_ERROR, 301, true },        // its page refused as a body
                           { CURLE_COULDNT_CONNECT, 302, false },   // its target down for a while
                           { CURLE_TOO_MANY_REDIRECTS, 302, true }, // a loop
                           { CURLE_UNSUPPORTED_PROTOCOL, 0, true },
                           { CURLE_URL_MALFORMAT, 0, true },
                           { CURLE_COULDNT_RESOLVE_HOST, 0, false },
                           { CURLE_OPERATION_TIMEDOUT, 0, false } };
    for (const auto& c : cases)
        EXPECT_EQ (refusesTheFile (c.curlResult, c.status), c.refuses) << c.curlResult << " " << c.status;
}
