#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "Settings.h"

/** How many times longer than usual a wait for a state may take on this build
    (SOLVARINE_TEST_TIME_SCALE, 1 by default). */
double timeScale();

/** Runs the message loop until the condition holds or the time is up (timeoutMs times
    timeScale()); true when it held. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs);

/** Why a label's text would not be shown whole (cut off, or drawn beyond its line), or empty:
    each of its lines, wrapped at the label's width, fits on the lines its height holds. */
juce::String whyNotShownWhole (const juce::Label& label);

/** With SOLVARINE_SCREENSHOTS naming a folder, draws the component into NAME.png there, to be
    looked at by eye; nothing otherwise. */
void snapshotIfAsked (juce::Component& component, const juce::String& name);

/** Runs the message loop for a while. */
void pumpFor (int milliseconds);

/** A fresh folder below the system's temporary folder, deleted afterwards. */
struct TempFolder
{
    TempFolder();
    ~TempFolder();
    juce::File file (const juce::String& relative) const { return folder.getChildFile (relative); }
    juce::String path() const { return folder.getFullPathName(); }
    juce::File folder;
};

/** Restores the settings, HOME and the modal state when a test ends. */
struct SettingsScope
{
    SettingsScope();
    ~SettingsScope();
    InstallerSettings saved;
    juce::String savedHome;
};

/** Points the program's home folder (and HOME) at a folder for the rest of the scope's life. */
void setHome (const juce::File& folder);

/** The top modal AlertWindow, or null. */
juce::AlertWindow* topAlertWindow();

/** The modal alert window whose title starts with the text, once it is up, or null after
    timeoutMs. A box the program asks for opens at once in JUCE 7 and one turn of the message
    loop later in JUCE 8; another box (a space warning, say) may already be up. */
juce::AlertWindow* waitForAlertWindow (const juce::String& titleStart, int timeoutMs = 5000);

/** Closes every modal window, answering 0. */
void dismissAllModals();

/** Pages of the file still held in memory after the system was asked to drop them: pages not
    yet written to the disk cannot be dropped. -1 where this cannot be told (a file system held
    in memory, or no such call). */
long pagesNotOnDisk (const juce::File& file);

/** The folder of the test sources (for the stand-in sudo and the certificates). */
juce::File testSourceFolder();

/** The test CA's localhost certificate and key, when the machine has been set up for HTTPS. */
juce::File testCertificate();
juce::File testCertificateKey();

namespace juce
{
/** Readable values in test failures. */
inline void PrintTo (const String& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo (const StringArray& a, std::ostream* os)
{
    *os << "[" << a.joinIntoString (", ").toStdString() << "]";
}
} // namespace juce
