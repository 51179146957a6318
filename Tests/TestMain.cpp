#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
#include <X11/Xlib.h>
#endif

#include <cstdlib>

#include "KillableRun.h"
#include "OutsideWatch.h"
#include <iostream>

namespace
{
#if JUCE_LINUX
/** A bare virtual display has no window manager, so the window-manager atoms that JUCE only
    looks up (never creates) do not exist, and the first window fails with BadAtom. Creating
    them on a connection held open for the whole run gives JUCE what a desktop would. */
/** Test processes share one virtual display: a window of another one can go while JUCE asks
    about it (BadWindow). Xlib's own handler ends the process for that; the program itself, a
    standalone app, runs with JUCE's, which lets such errors pass. So do the tests. */
int letXErrorsPass (::Display*, XErrorEvent*) { return 0; }

::Display* internWindowManagerAtoms()
{
    XSetErrorHandler (letXErrorsPass);
    // The server refuses connections for a moment while it resets after its last client left
    // (another test process ending): try again for up to 5 s.
    ::Display* display = nullptr;
    if (std::getenv ("DISPLAY") == nullptr)
        return nullptr;
    for (int attempt = 0; attempt < 50 && display == nullptr; ++attempt)
        if ((display = XOpenDisplay (nullptr)) == nullptr)
            juce::Thread::sleep (100);
    if (display == nullptr)
        return nullptr;
    for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                        "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                        "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_ALLOWED_ACTIONS",
                        "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS", "_NET_WORKAREA" })
        XInternAtom (display, name, False);
    XSync (display, False);
    return display;
}
#else
using Display = void;
Display* internWindowManagerAtoms() { return nullptr; } // macOS has its own window server
void XCloseDisplay (Display*) {}
#endif
} // namespace

/** JUCE's own checks (a component touched off the message thread, among others) are logged in
    this build; each one fails the test during which it fired. */
class AssertionsFailTests final : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        std::cerr << message << std::endl;
        // The one left out: a singleton holder's check when static objects are destroyed in an
        // order the program does not choose.
        if (message.startsWith ("JUCE Assertion failure") && ! message.contains ("juce_Singleton.h"))
            ADD_FAILURE() << message;
    }
};

// Timers, callAsync, components and modal windows need JUCE's message loop, once per process.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    auto* atomsDisplay = internWindowManagerAtoms(); // Linux only
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        AssertionsFailTests logger;
        juce::Logger::setCurrentLogger (&logger);
        // A run the fault soak started in a process of its own, to kill it.
        if (const auto code = KillableRun::runIfAsked (argc, argv))
        {
            result = *code;
        }
        else
        {
            const OutsideWatch outside;
            result = RUN_ALL_TESTS();
            if (const auto written = outside.writtenOutside(); ! written.isEmpty())
            {
                std::cerr << "Written outside the tests' own folders (into the stand-in home or system root):\n"
                          << written.joinIntoString ("\n") << std::endl;
                result = 1;
            }
        }
        juce::Logger::setCurrentLogger (nullptr);
    }
    if (atomsDisplay != nullptr)
        XCloseDisplay (atomsDisplay);
    return result;
}
