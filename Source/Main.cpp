/*
 * Starts the JUCE application and gives it one window with a MainComponent as content. Closing the
 * window goes through systemRequestedQuit to quit, and shutdown then destroys the window.
 */
#include <juce_gui_basics/juce_gui_basics.h>

#include "MainComponent.h"

class solVarineInstallerApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "solVarineInstaller"; }
    const juce::String getApplicationVersion() override { return "2.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override { mainWindow = std::make_unique<MainWindow> (getApplicationName()); }
    // Runs MainComponent's destructor, which waits for the worker, while JUCE is still up.
    void shutdown() override { mainWindow = nullptr; }
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override { quit(); }

    class MainWindow final : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name)
            : DocumentWindow (name,
                              juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (
                                  juce::ResizableWindow::backgroundColourId),
                              DocumentWindow::allButtons)
        {
            setUsingNativeTitleBar (true);
            // The window owns the content and, because of the true, takes its size. The
            // MainComponent constructor must therefore have set one (680 by 260) before
            // centreWithSize reads the width and height below.
            setContentOwned (new MainComponent(), true);
            setResizable (true, true);
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
        }

        void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
};

START_JUCE_APPLICATION (solVarineInstallerApplication)
