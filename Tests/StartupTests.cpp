/*
 * Starts the main component against a local test server and checks what it makes of the Version
 * file: tags, numbers, visible buttons, alerts and quitting. The fixture tests put the server into
 * its state first (file text, refusal, fault, certificate) and then create the component, because
 * the file is fetched as part of starting. Answers arrive through the message loop, so waits pump
 * it. The last two tests do without the component and call fetchWholeResponse directly, for the
 * size cap and for bodies that end only by a close.
 */
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "net/ServerRequests.h"
#include "startup/Startup.h"

#include <httplib.h>

#include <thread>
#include "ui/MessageBoxes.h"

namespace
{
// One Version file and what startup must read from it: the tag is what follows the ninth character
// of line one, the number comes from line two, and line three is kept as text, blanks included.
// "InstallerV1.100", "V2.0", " 1" give V1.100, 2.0 and " 1".
struct VersionCase
{
    const char* versionFile;
    const char* installerTag;
    double libraryVersion;
    const char* line3;
    bool outdated;
    bool updateOffered;
};

// The rows that offer the update have a 1 on the third line and the words on the sixth; a blank
// before the 1 and capitals make no difference, while the row with 01 gets no offer.
const VersionCase versionCases[] = {
    { "InstallerV1.19\nV2.05\n1\n\n\nupdate allowed\n", "V1.19", 2.05, "1", false, true },
    { "InstallerV1.2\nV2.0\n0\n\n\nupdate allowed\n", "V1.2", 2.0, "0", true, false },
    { "InstallerV1.100\nV2.0\n 1\n\n\nUPDATE ALLOWED\n", "V1.100", 2.0, " 1", false, true },
    { "InstallerV1.190\r\nV2.0\r\n01\r\n\r\n\r\nupdate allowed \r\n", "V1.190", 2.0, "01", false, false },
    { "Installer\nVx\n", "", 0.0, "", false, false },    // nine characters: no tag
    { "InstallerV\n", "V", 0.0, "", false, false },      // ten characters: a tag of one letter
    { "", "", 0.0, "", false, false },                   // empty file
    { "InstallerV9.99", "V9.99", 0.0, "", true, false }, // no line end, nothing more
    { "InstallerV1.19\rV2.05\r1\r\r\rupdate allowed\r", "V1.19", 2.05, "1", false, true }, // bare CR line ends
};
} // namespace

// Compared part by part, 1.100 would be newer than 1.19; as a decimal it is 1.1 and so older. The
// expectations hold for a running installer of at least 1.19 and below 1.2.
TEST (InstallerVersion, IsComparedAsADecimalNumber)
{
    EXPECT_TRUE (installerIsOutdated ("V1.2"));
    EXPECT_TRUE (installerIsOutdated ("V1.20"));
    EXPECT_FALSE (installerIsOutdated ("V1.19"));
    EXPECT_FALSE (installerIsOutdated ("V1.190"));
    EXPECT_FALSE (installerIsOutdated ("V1.100"));
    // A tag without a number is not newer, so a malformed Version file does not start the
    // self-update.
    EXPECT_FALSE (installerIsOutdated ("V"));
    EXPECT_FALSE (installerIsOutdated (""));
}

class StartupTest : public DistributionFixture
{
protected:
    void serveVersionFile (const char* text)
    {
        serve ({});
        // The null line ending makes JUCE write the text as it stands; its default would turn the
        // bare CR and LF cases into CR LF.
        distribution.getChildFile ("files/software/Version").replaceWithText (text, false, false, nullptr);
    }
};

TEST_F (StartupTest, ReadsTheVersionFileLinesAsTheyStand)
{
    for (auto& vc : versionCases)
    {
        SCOPED_TRACE (vc.versionFile);
        serveVersionFile (vc.versionFile);
        // An outdated case goes on to fetch this archive, so it must be in place before the
        // component starts.
        writeInstallerArchive (distribution, vc.installerTag, 100);
        auto c = makeComponent();

        EXPECT_EQ (c->newestInstallerVersion, vc.installerTag);
        EXPECT_DOUBLE_EQ (c->newestLibraryVersion, vc.libraryVersion);
        EXPECT_EQ (c->versionLine3, vc.line3);
        EXPECT_EQ (c->installButton.isVisible(), ! vc.outdated);
        EXPECT_EQ (c->editionLabel.isVisible(), ! vc.outdated);
        EXPECT_EQ (c->updateButton.isVisible(), ! vc.outdated && vc.updateOffered);
        if (vc.outdated)
        {
            // Once the newer installer's archive has come.
            EXPECT_TRUE (pumpUntil ([&] { return c->commentLabel.getText() == "Installation cancelled"; }, 10000));
            // Where the newest installer is, whole and below the comment's own line (24 px,
            // centred in its 140 px).
            EXPECT_TRUE (c->step2Label.getText().contains (juce::String (vc.installerTag) + ".zip'"))
                << c->step2Label.getText();
            snapshotIfAsked (*c, "self-update-end-" + juce::String (vc.installerTag));
            EXPECT_EQ (whyNotShownWhole (c->step2Label), "");
            EXPECT_GE (c->step2Label.getY(), c->commentLabel.getBounds().getCentreY() + 12);
        }
        // JUCE keeps one modal stack for the whole process, so a box left open here would still be
        // on top in the next case.
        dismissAllModals();
    }
}

TEST_F (StartupTest, ReadyWindowShowsTheEditionAndTheButtonsWhereTheyBelong)
{
    serve ({});
    auto c = makeComponent();
    EXPECT_EQ (c->getWidth(), 680);
    EXPECT_EQ (c->getHeight(), 260);
    EXPECT_EQ (c->editionLabel.getText(), "Premium");
    // The label spans y 71 to 87 and starts at x 512, inside the logo's area (x 480 to 680, y 10
    // to 90), so the child order checked below decides which is painted over the other.
    EXPECT_EQ (c->editionLabel.getBounds(), juce::Rectangle<int> (512, 71, 500, 16));
    EXPECT_EQ (c->installButton.getBounds(), juce::Rectangle<int> (170, 170, 340, 40));
    EXPECT_EQ (c->updateButton.getBounds(), juce::Rectangle<int> (170, 100, 340, 40));
    EXPECT_EQ (c->logoImage.getBounds(), juce::Rectangle<int> (480, 10, 200, 80));
    EXPECT_TRUE (c->logo.isValid());
    EXPECT_EQ (c->getIndexOfChildComponent (&c->editionLabel), 0) << "the edition label is the rearmost child";
    EXPECT_FALSE (c->noInternetPanel.isVisible());
    EXPECT_FALSE (c->newVersionLabel.isVisible()) << "no maintainer marker, no maintainer labels";

    // The first component stays alive; only one made after the change has to show the other
    // edition.
    settings().premiumEdition = false;
    auto standard = makeComponent();
    EXPECT_EQ (standard->editionLabel.getText(), "Standard");
}

TEST_F (StartupTest, NoConnectionAlertRetriesUntilTheServerAnswers)
{
    serve ({});
    server->setRefusing (true);
    auto c = makeComponent();

    auto* alert = topAlertWindow();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "no Internet connection.");
    EXPECT_FALSE (c->installButton.isVisible());

    // A retry while the server is still down shows a fresh alert.
    alert->triggerButtonClick ("OK");
    // The clicked alert may still be on top for a moment, so the wait is for a different window,
    // not just for one.
    ASSERT_TRUE (pumpUntil ([&] { return topAlertWindow() != nullptr && topAlertWindow() != alert; }, 5000));
    // One modal means the old alert is gone and retries do not pile up.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);

    // The server must answer again before the click, or the retry would only bring the next alert.
    server->setRefusing (false);
    topAlertWindow()->triggerButtonClick ("OK");
    ASSERT_TRUE (pumpUntil ([&] { return c->installButton.isVisible(); }, 5000));
    EXPECT_TRUE (c->editionLabel.isVisible());
}

TEST_F (StartupTest, AnErrorStatusIsNoVersionFile)
{
    serve ({});
    // The connection itself works here, so the alert shows that the status is checked and the
    // error's body is not read as a version.
    server->addFault ("/files/software/Version", { Fault::Kind::errorStatus, 503, 0, 0, -1 });
    auto c = makeComponent();
    ASSERT_NE (topAlertWindow(), nullptr);
    EXPECT_EQ (topAlertWindow()->getName(), "no Internet connection.");
    EXPECT_FALSE (c->installButton.isVisible());
}

TEST_F (StartupTest, CancelInTheNoConnectionAlertQuits)
{
    serve ({});
    server->setRefusing (true);
    auto c = makeComponent();
    ASSERT_NE (topAlertWindow(), nullptr);
    topAlertWindow()->triggerButtonClick ("Cancel");
    // The result is not needed: if the wait runs out, the expectation below fails.
    pumpUntil ([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }, 3000);
    EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

TEST_F (StartupTest, HttpsStartupVerifiesTheServerCertificate)
{
    if (! testCertificate().existsAsFile())
        GTEST_SKIP() << "run scripts/setup-test-ca.sh first";
    serve ({}, true);
    ASSERT_TRUE (juce::String (settings().baseUrl).startsWith ("https://"));
    auto c = makeComponent();
    EXPECT_TRUE (c->installButton.isVisible());
    EXPECT_GT (server->requestCount ("/files/software/Version"), 0);
}

TEST_F (StartupTest, UntrustedCertificateCountsAsNoConnection)
{
    // A server whose certificate does not name localhost: the program must not talk to it.
    if (! testCertificate().existsAsFile())
        GTEST_SKIP() << "run scripts/setup-test-ca.sh first";
    serve ({});
    const auto caFolder = testCertificate().getParentDirectory();
    // The impostor offers the same files as the real server, so the alert can come only from its
    // certificate.
    TestServer impostor (distribution.getFullPathName().toStdString(),
                         caFolder.getChildFile ("ca.crt").getFullPathName().toStdString(),
                         caFolder.getChildFile ("ca.key").getFullPathName().toStdString());
    settings().baseUrl = impostor.baseUrl();
    auto c = makeComponent();
    ASSERT_NE (topAlertWindow(), nullptr);
    EXPECT_EQ (topAlertWindow()->getName(), "no Internet connection.");
    EXPECT_FALSE (c->installButton.isVisible());
}

TEST_F (StartupTest, TheWindowStaysResponsiveAndClosesWhileTheServerHoldsTheVersionFile)
{
    serve ({});
    // The server sends a few bytes of the Version file and then nothing for a long while.
    server->addFault ("/files/software/Version", { Fault::Kind::stall, 0, 3, 30000, -1 });
    // Longer than the server's 30 s silence, so the client's own stall limit cannot end the
    // request and closing has to break it off.
    settings().stallSeconds = 60.0;
    const auto before = juce::Time::getMillisecondCounter();
    auto c = std::make_unique<MainComponent>();
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 1000u) << "the message thread waited on the network";
    pumpFor (300);
    // Still unchecked, so the fetch is pending and the close below happens in the middle of it.
    EXPECT_FALSE (c->startupChecked);
    const auto closing = juce::Time::getMillisecondCounter();
    c.reset(); // the window's close button
    EXPECT_LT (juce::Time::getMillisecondCounter() - closing, 3000u);
}

TEST (ServerResponses, AnEndlessBodyIsCutOffAtItsCap)
{
    httplib::Server endless;
    endless.Get ("/files/software/Version",
                 [] (const httplib::Request&, httplib::Response& response)
                 {
                     response.set_chunked_content_provider ("text/plain",
                                                            [] (size_t, httplib::DataSink& sink)
                                                            {
                                                                static const std::string block (1 << 20, 'x');
                                                                return sink.write (block.data(), block.size());
                                                            });
                 });
    const int port = endless.bind_to_any_port ("127.0.0.1");
    // listen_after_bind returns only after stop(), hence the thread of its own and the stop before
    // the join; leaving the test with the thread unjoined would terminate the process.
    std::thread listener ([&] { endless.listen_after_bind(); });
    SettingsScope scope;
    settings().baseUrl = "http://127.0.0.1:" + juce::String (port);
    const auto response = fetchWholeResponse (serverUrl ("/Version"));
    endless.stop();
    listener.join();
    // A body cut at the cap must not pass for a whole one.
    EXPECT_FALSE (response.complete);
    EXPECT_LE (response.body.getSize(), maxBodyBytes);
}

// A body that ends where the server closes the connection, with no length to check it by, may
// be one cut cleanly: the Version file, a list or the installer counts once two fetches in a row
// end so at the same length.
TEST (ServerResponses, ABodyEndedOnlyByACloseIsFetchedAgainUntilTwoFetchesAgree)
{
    TempFolder temp;
    const std::string body (300 * 1024, 'v');
    temp.file ("www/files/software/Version").getParentDirectory().createDirectory();
    temp.file ("www/files/software/Version").replaceWithText (body);
    TestServer server (temp.file ("www").getFullPathName().toStdString());
    SettingsScope scope;
    settings().baseUrl = server.baseUrl();
    struct Case
    {
        long long cutAfter; // the first response's bytes before the close (0: all of them)
        int times;          // responses ended by a close; the others announce their length
    };
    // Case one: 1000 of 307200 bytes and a close, then a full response with its length, which is
    // enough by itself. Case two: both responses end by a close at 307200 bytes and so agree.
    // Either way it takes exactly two requests.
    for (const auto& k : { Case{ 1000, 1 }, Case{ 0, -1 } })
    {
        SCOPED_TRACE (k.cutAfter);
        server.resetCounts();
        server.addFault ("/files/software/Version", { Fault::Kind::closeEnded, 0, k.cutAfter, 0, k.times });
        const auto response = fetchWholeResponse (serverUrl ("/Version"));
        EXPECT_TRUE (response.complete);
        // Compared inside EXPECT_TRUE so that a failure prints the size and not 300 KB of text.
        EXPECT_TRUE (response.body.toString().toStdString() == body) << response.body.getSize() << " bytes";
        EXPECT_EQ (server.requestCount ("/files/software/Version"), 2);
    }
}
