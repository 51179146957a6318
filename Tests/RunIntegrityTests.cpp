#include <gtest/gtest.h>

#include "Fixtures.h"
#include "ui/MessageBoxes.h"
#include "worker/UnzipWorker.h"

// What a run reports as installed is on the disk: a job that ends while a tick looks at it
// is taken once, and the run checks what it placed before it says so.

namespace
{
constexpr int runTimeoutMs = 180000;
}

class RunIntegrity : public DistributionFixture
{
protected:
    juce::File library() const { return target.getChildFile ("solVarine2 Premium"); }

    int packageRequests() const
    {
        int n = 0;
        for (auto& [path, count] : server->requestCounts())
            if (juce::String (path).contains ("/instruments/"))
                n += count;
        return n;
    }

    juce::String lastLog() const
    {
        const auto log = target.getChildFile ("incomplete solVarine do not use/InstallationLogFile.txt");
        return log.existsAsFile() ? log.loadFileAsString() : juce::String();
    }
};

// The instrument tick reads whether the worker's job has ended, then looks at the transfer. A
// job that ends between the two (forced here at every tick: the tick waits for the worker's
// thread to end after its reading) must be taken once: its package is never unpacked a second
// time into a folder cleared under the first job's files, and no entry is recorded placed for
// another one's job. Every package is asked for once and every folder is in place.
TEST_F (RunIntegrity, AJobEndingWhileATickLooksAtItIsTakenOnce)
{
    DistributionSpec s;
    s.instruments = 12;
    s.bigInstruments = 2;
    s.chunksPerInstrument = 2;
    serve (s);
    MainComponent* running = nullptr;
    settings().tickReadTheWorker = [&running]
    {
        if (running != nullptr && running->unzipWorker != nullptr)
            running->unzipWorker->waitForThreadToExit (10000);
    };
    auto c = startInstall();
    running = c.get();
    ASSERT_TRUE (pumpUntil ([&] { return waitForRunToEnd (*c, 0); }, runTimeoutMs)) << c->commentLabel.getText();
    running = nullptr;

    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
    EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (library())), juce::StringArray());
    for (auto& [path, count] : server->requestCounts())
    {
        if (juce::String (path).contains ("/instruments/"))
        {
            EXPECT_EQ (count, 1) << path << ": received whole once, placed once";
        }
    }
    settings().tickReadTheWorker = nullptr;
}

// Just before the end, an instrument's own folders, a part's folder and a sound file are taken
// away (as a job that lost them, or a disk that did, would leave the run). The run looks for
// what it placed before it reports: what is gone is fetched again, and only that. Taken away
// again after that walk, it is told as missing, never reported installed.
TEST_F (RunIntegrity, WhatIsGoneAtTheEndIsFetchedAgainOrTold)
{
    const juce::String instrument (juce::CharPointer_UTF8 ("strings/section 1/instrument 1 \xc3\xa9olien"));
    const juce::String soundsOf (juce::CharPointer_UTF8 ("strings/section 2/instrument 2 \xc3\xa9olien/sounds"));
    for (const bool everyTime : { false, true })
    {
        SCOPED_TRACE (everyTime ? "gone again after the walk" : "gone once");
        target.deleteRecursively();
        target.createDirectory();
        forgetShownMessageBoxes();
        DistributionSpec s;
        s.instruments = 4;
        serve (s);
        server->resetCounts();
        int checks = 0;
        settings().runEnding = [&] (const juce::File& preliminary)
        {
            if (checks++ > 0 && ! everyTime)
                return;
            const auto groups = preliminary.getChildFile ("data/groups");
            for (auto* sub : { "fotos", "graphics", "html", "mp3", "scorewright", "ps", "sampler" })
                groups.getChildFile (instrument + "/" + sub).deleteRecursively();
            groups.getChildFile ("percussion/big 0/drum 0/mp3").deleteRecursively();
            const auto sounds = groups.getChildFile (soundsOf).findChildFiles (juce::File::findFiles, false, "*");
            if (! sounds.isEmpty())
                sounds.getFirst().deleteFile();
        };
        auto c = startInstall();
        ASSERT_TRUE (pumpUntil ([&] { return waitForRunToEnd (*c, 0); }, runTimeoutMs)) << c->commentLabel.getText();
        settings().runEnding = nullptr;

        int soundsTwice = 0;
        for (auto& [path, count] : server->requestCounts())
        {
            const juce::String p (path);
            if (p.contains ("/sounds/") && count == 2)
            {
                ++soundsTwice;
            }
            else if (p.contains ("/instruments/instrument_1.zip") || p.contains ("/instruments/drum_0.mp32.zip"))
            {
                EXPECT_EQ (count, 2) << p << ": fetched again for what was gone";
            }
            else if (p.contains ("/instruments/") || p.contains ("/sounds/"))
            {
                EXPECT_EQ (count, 1) << p << ": in place, not fetched again";
            }
        }
        EXPECT_EQ (soundsTwice, 1);
        EXPECT_EQ (checks, 2) << "looked for once more after the walk again";
        if (! everyTime)
        {
            EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!") << lastLog();
            EXPECT_EQ (compareManifests (generated.premiumLibrary, manifestOf (library())), juce::StringArray());
            continue;
        }
        EXPECT_EQ (c->commentLabel.getText(), "Installation incomplete");
        EXPECT_FALSE (library().exists());
        const auto boxes = shownMessageBoxes();
        ASSERT_FALSE (boxes.empty());
        EXPECT_TRUE (
            boxes.back().text.contains (juce::CharPointer_UTF8 ("the instrument 'instrument 1 \xc3\xa9olien'")))
            << boxes.back().text;
        EXPECT_TRUE (boxes.back().text.contains ("part mp3 2 of the instrument 'drum 0'")) << boxes.back().text;
    }
}
