#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "Fixtures.h"
#include "engine/LibraryRepair.h"
#include "system/AdminPassword.h"
#include "system/ChildProcess.h"
#include "system/DownloadedFiles.h"
#include "system/Log.h"
#include "system/Platform.h"
#include "system/SleepWatch.h"
#include "system/IncompleteFolder.h"
#include "ui/MessageBoxes.h"

//==============================================================================
// The installation log

class InstallationLog : public DistributionFixture
{
protected:
    void SetUp() override
    {
        DistributionFixture::SetUp();
        serve ({});
        c = makeComponent();
        // A blank and an e acute in the folder's name make these tests open the log under a path
        // that is not plain ASCII.
        c->preliminaryFolderPath = temp.file (juce::String::fromUTF8 ("prelim \xc3\xa9")).getFullPathName();
        juce::File (c->preliminaryFolderPath).createDirectory();
    }
    juce::File logFile() const { return juce::File (c->preliminaryFolderPath + "/InstallationLogFile.txt"); }
    std::unique_ptr<MainComponent> c;
};

TEST_F (InstallationLog, DropsTextsUntilTheLogIsOpen)
{
    // A text written before opening is neither written nor kept for later: the comparison below
    // would show it in front.
    writeStringToDisk (c.get(), "\nnot yet");
    EXPECT_FALSE (logFile().exists());

    openInstallationLog (c.get());
    writeStringToDisk (c.get(), "");
    EXPECT_EQ (logFile().getSize(), 0);
    const std::string accented = "\nFolder \xc2\xabH\xc3\xb6rner\xc2\xbb \xf0\x9f\x8e\xba";
    writeStringToDisk (c.get(), juce::String::fromUTF8 (accented.c_str()));
    writeStringToDisk (c.get(), "\nnext");
    // Raw bytes are compared, so that a byte order mark or another encoding would show. The
    // accented text is 24 bytes in UTF-8 and "\nnext" adds five, which makes 29 in the file.
    juce::MemoryBlock bytes;
    logFile().loadFileAsData (bytes);
    EXPECT_EQ (std::string ((const char*)bytes.getData(), bytes.getSize()), accented + "\nnext");
}

TEST_F (InstallationLog, AnExistingLogIsContinued)
{
    // The old text has no line feed at its end. The break comes from the new text's leading one,
    // so opening must neither empty the file nor add to it.
    logFile().replaceWithText ("earlier run");
    openInstallationLog (c.get());
    writeStringToDisk (c.get(), "\nthis run");
    EXPECT_EQ (logFile().loadFileAsString(), "earlier run\nthis run");
}

// Each line is one letter fifty times and then a running number. A text cut into by the other
// thread breaks the run of fifty or the line count; one that overtakes its own thread breaks the
// numbering. How the two threads' lines mix is left open.
TEST_F (InstallationLog, TwoThreadsWriteWholeTextsInLockOrder)
{
    openInstallationLog (c.get());
    constexpr int perThread = 2000;
    const auto writer = [this] (char tag)
    {
        for (int i = 0; i < perThread; ++i)
            writeStringToDisk (c.get(), "\n" + juce::String::repeatedString (juce::String::charToString (tag), 50) +
                                            juce::String (i));
    };
    std::thread a (writer, 'a'), b (writer, 'b');
    a.join();
    b.join();

    juce::StringArray lines;
    lines.addLines (logFile().loadFileAsString());
    // The first text begins with a line feed, so the file starts with an empty line, which would
    // make 4001 lines of 4000.
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 2 * perThread);
    int nextA = 0, nextB = 0;
    for (auto& line : lines)
    {
        const auto tag = line[0];
        ASSERT_EQ (line.substring (0, 50), juce::String::repeatedString (juce::String::charToString (tag), 50)) << line;
        // A reference, so that next++ below moves the counter of the thread that wrote the line.
        auto& next = tag == 'a' ? nextA : nextB;
        EXPECT_EQ (line.substring (50).getIntValue(), next++) << "each thread's texts keep their order";
    }
}

//==============================================================================
// Child programs

TEST (ChildProgram, GetsItsArgumentsUnchangedAndItsInputThenEndOfFile)
{
    TempFolder temp;
    const auto out = temp.file ("out.txt");
    const auto script = temp.file ("echo args.sh");
    // The script writes each argument in brackets on its own line, then copies its input with cat,
    // which ends at end of file: if the input were left open, the script would never finish. The
    // last "\n" asks JUCE for bare line feeds, as a carriage return would become part of the
    // interpreter's name.
    script.replaceWithText (
        "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$OUT\"\ncat >> \"$OUT\"\n", false, false,
        "\n");
    script.setExecutePermission (true);
    setenv ("OUT", out.getFullPathName().toRawUTF8(), 1);

    // A shell in between would expand $HOME and end the command at the semicolon. The output is
    // read straight after the call, so systemCommand has to return when the child has ended, not
    // when it has started.
    systemCommand (script.getFullPathName(), { "a b", "$HOME", "x;y", "'q\"", "" }, "line one\nline two\n");
    EXPECT_EQ (out.loadFileAsString(), "[a b]\n[$HOME]\n[x;y]\n['q\"]\n[]\nline one\nline two\n");

    systemCommand (temp.file ("no such program").getFullPathName(), {}, "ignored"); // counts as finished
}

TEST (ChildProgram, InheritsOnlyStandardInputOutputAndError)
{
    TempFolder temp;
    const auto out = temp.file ("fds.txt");
    const auto script = temp.file ("list fds.sh");
    script.replaceWithText ("#!/bin/sh\nls /dev/fd > \"$OUT\"\n", false, false, "\n");
    script.setExecutePermission (true);
    setenv ("OUT", out.getFullPathName().toRawUTF8(), 1);

    // A descriptor of ours that a child must not get, as the log or a socket would be.
    const int ours = ::open (temp.file ("held open").getFullPathName().toRawUTF8(), O_CREAT | O_WRONLY, 0600);
    // The numbers 0 to 2 are expected in the child. The file is opened without O_CLOEXEC, so exec
    // alone would pass it on and systemCommand has to hold it back.
    ASSERT_GT (ours, 2);
    systemCommand (script.getFullPathName(), {}, {});
    ::close (ours);

    const auto listed = juce::StringArray::fromLines (out.loadFileAsString().trim());
    EXPECT_TRUE (listed.contains ("0") && listed.contains ("1") && listed.contains ("2"));
    EXPECT_FALSE (listed.contains (juce::String (ours))) << listed.joinIntoString (" ");
}

// The script stands first in PATH and is then asked for by its bare name. A search through PATH
// would run it and leave the marker file behind.
TEST (ChildProgram, IsStartedByItsPathNeverThroughPATH)
{
    TempFolder temp;
    const auto marker = temp.file ("ran");
    const auto impostor = temp.file ("bin/impostor");
    impostor.create();
    impostor.replaceWithText ("#!/bin/sh\ntouch \"" + marker.getFullPathName() + "\"\n", false, false, "\n");
    impostor.setExecutePermission (true);

    // Copied before setenv, which may invalidate what getenv returned. PATH is put back ahead of
    // the checks, for the sake of later tests.
    const juce::String savedPath (getenv ("PATH"));
    setenv ("PATH", (impostor.getParentDirectory().getFullPathName() + ":" + savedPath).toRawUTF8(), 1);
    systemCommand ("impostor", {}, {});
    setenv ("PATH", savedPath.toRawUTF8(), 1);
    EXPECT_FALSE (marker.exists());

    EXPECT_TRUE (juce::File::isAbsolutePath (buildSettings().sudoProgram)) << buildSettings().sudoProgram;
}

//==============================================================================
// The administrator password and the plug-in clean-up

class AdminPassword : public DistributionFixture
{
protected:
    void SetUp() override
    {
        DistributionFixture::SetUp();
        serve ({});
        c = makeComponent();
        sudoLog = temp.file ("sudo.log");
        setenv ("FAKE_SUDO_LOG", sudoLog.getFullPathName().toRawUTF8(), 1);

        // Five bundles and three settings files are to go; two other bundles and one other file
        // must stay. create() makes the folders above a file too, so each bundle is a filled
        // folder that needs a recursive rm.
        for (auto* bundle : { "Components/Klangor.component", "Components/Klangor32bit.component", "VST/Klangor.vst",
                              "VST/Klangor32bit.vst", "VST3/Klangor.vst3" })
            systemRoot.getChildFile (juce::String ("Library/Audio/Plug-Ins/") + bundle + "/Contents/binary").create();
        for (auto* keep : { "Components/Other.component/x", "VST3/Other.vst3/x" })
            systemRoot.getChildFile (juce::String ("Library/Audio/Plug-Ins/") + keep).create();
        for (auto* prefs :
             { "solvarine_klangor_plugin_current_state_V2.txt", "solvarine_scorewright_current_state_V2.txt",
               "solvarine_klangor_current_state_V2.txt", "someone_else.txt" })
            home.getChildFile (juce::String ("Library/Preferences/") + prefs).create();
    }

    void answer (const juce::String& password, const juce::String& button)
    {
        auto* prompt = topAlertWindow();
        ASSERT_NE (prompt, nullptr);
        prompt->getTextEditor ("password")->setText (password);
        c->adminPassword = "-";
        prompt->triggerButtonClick (button);
        // The answer is handled once the callback has taken what was typed.
        ASSERT_TRUE (pumpUntil ([&] { return c->adminPassword != "-"; }, 5000));
    }

    // Lists plug-in files and folders at any depth and preferences by file name. Before a clean-up
    // that is 26 entries: 3 format folders, 5 bundles of 3, 2 foreign bundles of 2 and 4
    // preferences. Afterwards 3 + 4 + 1 = 8 remain.
    juce::StringArray remaining() const
    {
        juce::StringArray found;
        for (auto& f : systemRoot.getChildFile ("Library/Audio/Plug-Ins")
                           .findChildFiles (juce::File::findFilesAndDirectories, true))
            found.add (f.getRelativePathFrom (systemRoot));
        for (auto& f : home.getChildFile ("Library/Preferences").findChildFiles (juce::File::findFiles, false))
            found.add (f.getFileName());
        found.sort (false);
        return found;
    }

    std::unique_ptr<MainComponent> c;
    juce::File sudoLog;
};

TEST_F (AdminPassword, RightPasswordRemovesExactlyTheEightItems)
{
    for (auto& tricky : { juce::String ("it's \"$HOME\"; rm -rf /"), juce::String ("  blanks  ") })
    {
        SCOPED_TRACE (tricky);
        setenv ("FAKE_SUDO_PASSWORD", tricky.toRawUTF8(), 1);
        askUserPassword (c.get(), "title");
        answer (tricky, "OK");
        EXPECT_EQ (topAlertWindow(), nullptr) << "no second prompt after a right password";
        // Used, then wiped: a core dump would not hold it, and a run that starts later does
        // not ask again.
        EXPECT_FALSE (c->adminPassword.contains (tricky.trim()));
        EXPECT_TRUE (c->adminPassword.isNotEmpty());
        EXPECT_EQ (c->alertWindow->getTextEditorContents ("password"), "") << "the prompt's field keeps no copy";
        EXPECT_FALSE (sudoLog.loadFileAsString().contains (tricky)) << "the password is in no argument list";
    }

    EXPECT_EQ (
        remaining().joinIntoString (","),
        "Library/Audio/Plug-Ins/Components,Library/Audio/Plug-Ins/Components/Other.component,"
        "Library/Audio/Plug-Ins/Components/Other.component/x,Library/Audio/Plug-Ins/VST,Library/Audio/Plug-Ins/VST3,"
        "Library/Audio/Plug-Ins/VST3/Other.vst3,Library/Audio/Plug-Ins/VST3/Other.vst3/x,someone_else.txt");
    EXPECT_FALSE (juce::File (passwordProbeDirectory()).exists());
}

TEST_F (AdminPassword, ChildrenGetExactlyTheSpecifiedArguments)
{
    askUserPassword (c.get(), "title");
    answer ("right password", "OK");
    const auto probe = passwordProbeDirectory();
    const auto prefs = home.getChildFile ("Library/Preferences").getFullPathName();
    const auto plugins = systemRoot.getFullPathName() + "/Library/Audio/Plug-Ins/";
    EXPECT_EQ (sudoLog.loadFileAsString(), "-k\n\n-S\nrm\n-dfR\n" + probe + "\n\n-S\nmkdir\n" + probe +
                                               "\n\n-S\nrm\n-dfR\n" + probe +
                                               "\n\n"
                                               "-S\nrm\n-dfR\n" +
                                               plugins +
                                               "Components/Klangor.component\n\n"
                                               "-S\nrm\n-dfR\n" +
                                               plugins +
                                               "Components/Klangor32bit.component\n\n"
                                               "-S\nrm\n-dfR\n" +
                                               plugins +
                                               "VST/Klangor.vst\n\n"
                                               "-S\nrm\n-dfR\n" +
                                               plugins +
                                               "VST/Klangor32bit.vst\n\n"
                                               "-S\nrm\n-dfR\n" +
                                               plugins +
                                               "VST3/Klangor.vst3\n\n"
                                               "-S\nrm\n-f\n" +
                                               prefs +
                                               "/solvarine_klangor_plugin_current_state_V2.txt\n\n"
                                               "-S\nrm\n-f\n" +
                                               prefs +
                                               "/solvarine_scorewright_current_state_V2.txt\n\n"
                                               "-S\nrm\n-f\n" +
                                               prefs + "/solvarine_klangor_current_state_V2.txt\n\n");
}

// The probe folder is there from the start, so a check of its mere existence would take "wrong"
// for the right password.
TEST_F (AdminPassword, WrongPasswordAsksAgainAndALeftoverProbeDoesNotHelp)
{
    juce::File (passwordProbeDirectory()).createDirectory(); // left by an interrupted earlier test
    askUserPassword (c.get(), "title");
    answer ("wrong", "OK");

    auto* retry = topAlertWindow();
    ASSERT_NE (retry, nullptr);
    EXPECT_EQ (retry->getName(), "Wrong password: Try again:");
    EXPECT_EQ (retry->getTextEditorContents ("password"), "");
    EXPECT_EQ (retry->getTextEditor ("password")->getPasswordCharacter(), (juce::juce_wchar)0x25cf);
    EXPECT_EQ (remaining().size(), 26) << "nothing removed";

    answer ("right password", "OK");
    EXPECT_EQ (topAlertWindow(), nullptr);
    EXPECT_EQ (remaining().size(), 8);
}

// sudo keeps a ticket for a while after a use (the user's own sudo in a terminal, say): with it
// any password would pass. The password typed is the one checked: a wrong one is asked again.
TEST_F (AdminPassword, ATicketSudoKeptDoesNotLetAWrongPasswordPass)
{
    const auto ticket = temp.file ("sudo ticket");
    ticket.create();
    setenv ("FAKE_SUDO_TICKET", ticket.getFullPathName().toRawUTF8(), 1);
    askUserPassword (c.get(), "title");
    answer ("wrong", "OK");
    unsetenv ("FAKE_SUDO_TICKET");
    auto* retry = topAlertWindow();
    ASSERT_NE (retry, nullptr);
    EXPECT_EQ (retry->getName(), "Wrong password: Try again:");
    EXPECT_EQ (remaining().size(), 26) << "nothing removed";
}

// An account that is no administrator's is refused by sudo whatever its password: the user is
// told what it needs, once, instead of "Wrong password" for ever; nothing is removed.
TEST_F (AdminPassword, AnAccountThatIsNoAdministratorsIsToldSoAndNotAskedAgain)
{
    // Makes the fake sudo refuse even the right password. It is unset before the checks so that it
    // does not reach later tests.
    setenv ("FAKE_SUDO_NOT_ADMIN", "1", 1);
    askUserPassword (c.get(), "title");
    answer ("right password", "OK");
    unsetenv ("FAKE_SUDO_NOT_ADMIN");
    // A notice may be the top window here, so only a window with a password field counts as asking
    // again.
    EXPECT_TRUE (topAlertWindow() == nullptr || topAlertWindow()->getTextEditor ("password") == nullptr)
        << "asked for the password again";
    EXPECT_EQ (remaining().size(), 26) << "nothing removed";
    const auto boxes = shownMessageBoxes();
    ASSERT_FALSE (boxes.empty());
    EXPECT_EQ (boxes.back().title, "solVarine needs an administrator's account");
    EXPECT_TRUE (boxes.back().text.contains ("The installation goes on meanwhile.")) << boxes.back().text;
}

// The right password is typed before Cancel, so a clean-up started by mistake would succeed and
// show. Without a log, sudo was not even called to test the password.
TEST_F (AdminPassword, CancelRemovesNothingAndSaysSo)
{
    askUserPassword (c.get(), "title");
    answer ("right password", "Cancel");
    EXPECT_EQ (remaining().size(), 26);
    EXPECT_FALSE (sudoLog.exists());
    const auto boxes = shownMessageBoxes();
    ASSERT_FALSE (boxes.empty());
    EXPECT_EQ (boxes.back().title, "Klangor plugins have to be replaced by new versions.");
    EXPECT_EQ (boxes.back().text, "Please delete the plugins manually.");
}

// A used-up quota is a full disk to the user: waited out and told, never "cannot be written".
TEST (WriteFailures, AFullDiskAndAUsedUpQuotaAreOutOfSpaceAndNothingElseIs)
{
    const std::pair<int, bool> cases[] = { { ENOSPC, true }, { EDQUOT, true }, { EACCES, false },
                                           { EROFS, false }, { EIO, false },   { ENAMETOOLONG, false } };
    for (const auto& [error, outOfSpace] : cases)
        EXPECT_EQ (isOutOfSpace (error), outOfSpace) << error;
}

// Why the newest installer's archive could not be saved, in the user's words. On macOS a
// refused privacy prompt answers EPERM and is told with where to allow it.
TEST (WriteFailures, ASavingFailureIsToldInTheUsersWords)
{
    const auto privacy = juce::String ("macOS did not allow this installer to use that folder. Allow it in System "
                                       "Settings, Privacy & Security, Files and Folders, then start this installer "
                                       "again.");
    const struct
    {
        int error;
        const char* message;
        juce::String why;
    } cases[] = {
        { ENOSPC, "No space left on device", "the disk is full." },
        { EDQUOT, "Disk quota exceeded", "the disk is full." },
        { 0, std::strerror (ENOSPC), "the disk is full." }, // a short write: no errno, the stream's message
        { EACCES, "Permission denied", "Permission denied." },
        { EPERM, "Operation not permitted", isPrivacyRefusal (EPERM) ? privacy : "Operation not permitted." },
    };
    for (const auto& k : cases)
        EXPECT_EQ (whySavingFailed (k.error, k.message), k.why) << k.error;
    // The library's folder, on any volume: an external drive and a server have switches of their own.
    EXPECT_EQ (whyFolderCannotBeWritten (EACCES, "Permission denied"), "Permission denied");
    const auto refused = whyFolderCannotBeWritten (EPERM, "Operation not permitted");
    if (isPrivacyRefusal (EPERM))
        EXPECT_TRUE (refused.contains ("Files and Folders (Removable Volumes for an external drive")) << refused;
    else
        EXPECT_EQ (refused, "Operation not permitted");
#if JUCE_MAC
    EXPECT_TRUE (isPrivacyRefusal (EPERM));
#else
    EXPECT_FALSE (isPrivacyRefusal (EPERM));
#endif
    EXPECT_EQ (quarantineValue (0x676a1b00, "solVarineInstaller"), "0081;676a1b00;solVarineInstaller;");
}

//==============================================================================
// Message boxes

TEST (MessageBoxes, ABoxReturnsAtOnceAndStaysUntilDismissed)
{
    // The run goes on while a box is up: the call must not wait for the user (a box without a
    // callback is run modally by some JUCE versions). Should it wait, the delayed dismissal
    // below ends the wait and the test fails instead of hanging.
    forgetShownMessageBoxes();
    struct Dismissal
    {
        bool done = false, due = true; // due: while this test runs
    };
    // The callback can fire after the test has returned and its locals are gone. The lambda's copy
    // of the pointer keeps the flags alive until then.
    const auto dismissal = std::make_shared<Dismissal>();
    // The destructor clears due however the test ends, also on an early return from an ASSERT, so
    // the late callback leaves later tests' boxes alone.
    const struct Over
    {
        std::shared_ptr<Dismissal> d;
        ~Over() { d->due = false; }
    } over{ dismissal };
    juce::Timer::callAfterDelay (3000,
                                 [dismissal]
                                 {
                                     if (dismissal->due && topAlertWindow() != nullptr)
                                     {
                                         dismissal->done = true;
                                         dismissAllModals();
                                     }
                                 });
    showMessageBox (juce::MessageBoxIconType::InfoIcon, "Installation incomplete", "A test box.");
    // Had the call waited, the timer would have fired in the box's own message loop after 3000 ms
    // and set done before this line was reached.
    EXPECT_FALSE (dismissal->done) << "the call waited until the box was dismissed";
    EXPECT_TRUE (pumpUntil ([] { return topAlertWindow() != nullptr; }, 2000));
    ASSERT_EQ (shownMessageBoxes().size(), 1u);
    dismissAllModals();
    EXPECT_EQ (topAlertWindow(), nullptr);
}

//==============================================================================
// The home folder: one seam on every platform (on macOS the system's answer passes over $HOME)

TEST (HomeFolder, TheSettingComesFirstThenHOME)
{
    SettingsScope scope;
    TempFolder temp;
    const auto chosen = temp.file ("chosen home"), fromEnvironment = temp.file ("home from HOME");
    setenv ("HOME", fromEnvironment.getFullPathName().toRawUTF8(), 1);
    settings().homeFolder = chosen.getFullPathName();
    // The home folder takes the place of "~" and the rest of the path is kept; a path without it
    // comes back unchanged.
    EXPECT_EQ (homePath ("~/Downloads/solVarine 2.1.zip"),
               chosen.getChildFile ("Downloads/solVarine 2.1.zip").getFullPathName());
    EXPECT_EQ (homePath ("/Library/Audio"), "/Library/Audio");
    settings().homeFolder = {};
    EXPECT_EQ (homePath ("~/Library/Preferences/x.txt"),
               fromEnvironment.getChildFile ("Library/Preferences/x.txt").getFullPathName());
}

//==============================================================================
// Keeping the computer awake during a run

class KeepAwakeDuringARun : public DistributionFixture
{
protected:
    void SetUp() override
    {
        DistributionFixture::SetUp();
        serve ({});
        // Changes are recorded one by one, so that taking or releasing the hold twice shows as an
        // extra entry, which a look at isHeld() would miss.
        settings().keepAwakeChanged = [this] (bool held) { changes.push_back (held); };
    }
    std::vector<bool> changes;
};

// Held from the run's first tick to its end, once, whether the run ends by itself or with its
// window: a laptop left alone sleeps again afterwards.
TEST_F (KeepAwakeDuringARun, HeldWhileTheRunGoesAndLetGoWhenItEnds)
{
    auto c = startInstall();
    ASSERT_TRUE (pumpUntil ([&] { return c->keepAwake.isHeld(); }, 5000));
    EXPECT_EQ (changes, std::vector<bool>{ true });
    ASSERT_TRUE (waitForRunToEnd (*c, 120000)) << c->commentLabel.getText();
    EXPECT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
    EXPECT_FALSE (c->keepAwake.isHeld());
    c.reset();
    EXPECT_EQ (changes, (std::vector<bool>{ true, false }));

    // A second run, its window closed while it goes.
    changes.clear();
    // The stalled download keeps the run from ending first, so that destroying the component is
    // what has to release the hold.
    server->addFault (serverPath ("Qw7pLm2X/solVarine2Arm64.zip").toStdString(),
                      { Fault::Kind::stall, 0, 1000, 60000, 1 });
    c = startInstall();
    ASSERT_TRUE (pumpUntil ([&] { return c->keepAwake.isHeld(); }, 5000));
    c.reset();
    EXPECT_EQ (changes, (std::vector<bool>{ true, false }));
}

// The check before an update (a full one reads the whole library: half an hour on an external
// disk) holds the computer awake too, and lets go when it is done; the run then takes the hold.
TEST_F (KeepAwakeDuringARun, HeldWhileTheLibraryIsCheckedBeforeAnUpdate)
{
    {
        auto c = startInstall();
        ASSERT_TRUE (waitForRunToEnd (*c, 120000)) << c->commentLabel.getText();
    }
    const auto library = target.getChildFile ("solVarine2 Premium");
    for (const auto depth : { CheckDepth::quick, CheckDepth::full })
    {
        changes.clear();
        auto c = makeComponent();
        c->productFolderPath = library.getFullPathName();
        c->checkDepth = depth;
        bool heldDuringTheCheck = false, checked = false;
        checkLibraryBeforeUpdate (c.get(),
                                  [&] (MainComponent*)
                                  {
                                      checked = true;
                                      heldDuringTheCheck = ! changes.empty() && changes.front();
                                  });
        ASSERT_TRUE (pumpUntil ([&] { return checked; }, 60000));
        EXPECT_TRUE (heldDuringTheCheck);
        EXPECT_FALSE (c->keepAwake.isHeld()) << "let go once the check is done";
    }
}

//==============================================================================
// Free space: on APFS the capacity for important use counts purgeable space, statfs does not

TEST (FreeSpace, TheCapacityForImportantUseWhereKnownElseStatfs)
{
    struct Case
    {
        juce::int64 statfs, forImportantUse, expected;
    };
    const juce::int64 gib = (juce::int64)1 << 30;
    for (const auto& c : { Case{ 100 * gib, 300 * gib, 300 * gib }, // purgeable space counted, as the Finder does
                           Case{ 100 * gib, 90 * gib, 90 * gib },   // the system keeps some back
                           Case{ 100 * gib, 0, 100 * gib },         // exFAT, SMB: the system answers 0, no figure
                           Case{ 0, 0, 0 },                         // a full volume is full
                           Case{ 100 * gib, -1, 100 * gib } })      // not known (Linux)
        EXPECT_EQ (freeBytesToGoBy (c.statfs, c.forImportantUse), c.expected) << c.statfs << " " << c.forImportantUse;
}

TEST (SleepWatch, OnlyAWallClockThatRanAheadOfTheRunningTimeIsASleep)
{
    struct Look
    {
        juce::int64 wallMs, runningMs;
        bool slept;
    };
    const Look looks[] = {
        { 1000000, 0, false },           // the first look has nothing to compare with
        { 1000200, 200, false },         // a tick later
        { 1009000, 9000, false },        // a busy message thread: both clocks went on
        { 1018000, 9100, false },        // nine seconds unaccounted for: too short to cut a connection
        { 1630000, 9300, true },         // ten minutes asleep
        { 1630200, 9500, false },        // the next tick
        { 1000000, 9700, false },        // the clock set back by hand
        { 1000000 + 20000, 9900, true }, // and a sleep after that
    };
    SleepWatch watch;
    for (auto& look : looks)
        EXPECT_EQ (watch.sleptSinceLastLook (look.wallMs, look.runningMs), look.slept) << look.wallMs;
}

#if JUCE_MAC
// Only on a Mac: Time Machine's exclusion comes and goes with the run.
TEST (IncompleteFolder, IsKeptOutOfBackupsUntilComplete)
{
    TempFolder temp;
    const auto folder = temp.file ("incomplete solVarine do not use");
    ASSERT_TRUE (folder.createDirectory());
    incompleteFolder::keepOut (folder);
    EXPECT_TRUE (incompleteFolder::isKeptOutOfBackups (folder));
    juce::ChildProcess tmutil;
    ASSERT_TRUE (tmutil.start (juce::StringArray{ "/usr/bin/tmutil", "isexcluded", folder.getFullPathName() }));
    EXPECT_TRUE (tmutil.readAllProcessOutput().contains ("[Excluded]"));
    incompleteFolder::letIn (folder);
    EXPECT_FALSE (incompleteFolder::isKeptOutOfBackups (folder));
}
#endif
