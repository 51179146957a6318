/*
 * Builds the installer window at a fixed size, passes its events on and takes it down again. The
 * constructor places child components by absolute bounds, some of them hidden, and ends by handing
 * the component to initializeMain1. Button clicks and timer ticks then go straight to free
 * functions that work on this component; only the maintainer's label edits are handled here. The
 * destructor ends background work in a set order, before the members it uses are destroyed.
 */
#include "MainComponent.h"
#include "startup/BackgroundFetch.h"

#include "Settings.h"
#include "engine/RunRecording.h"
#include "engine/RunControls.h"
#include "engine/StateMachine.h"
#include "images.h"
#include "startup/Startup.h"
#include "system/Platform.h"
#include "ui/Commands.h"
#include "ui/Display.h"
#include "worker/UnzipWorker.h"

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be private to its source file.
const juce::String g_preliminaryFolder{ "/incomplete solVarine do not use" };

namespace
{
// Alpha ff makes it opaque: as the overlay's fill it hides the children behind it and looks like
// the empty window.
const juce::Colour paleYellow{ 0xffffffdd };

void setUpLabel (juce::Label& label, float fontHeight, juce::Colour textColour)
{
    label.setFont (plainFont (fontHeight));
    label.setColour (juce::Label::textColourId, textColour);
}

void setUpMaintainerLabel (MainComponent& c, juce::Label& label, const juce::String& text, juce::Rectangle<int> bounds)
{
    label.setBounds (bounds);
    label.setEditable (true, false, false);
    // Set silently and before the listener is attached, so the prompt never reaches
    // labelTextChanged, where it would be read as version 0.
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::backgroundColourId, juce::Colours::lightblue);
    c.addAndMakeVisible (label);
    label.addListener (&c);
}
} // namespace

void noInternetRectangle::paint (juce::Graphics& g) { g.fillAll (paleYellow); }

MainComponent::MainComponent() : premiumEdition (settings().premiumEdition)
{
    fetchAhead.noteWrittenFilesIn (writtenFiles);
    editionLabel.setFont (plainFont (14.0f));
    editionLabel.setBounds (512, 71, 500, 16);
    editionLabel.setText (premiumEdition ? "Premium" : "Standard", juce::dontSendNotification);
    editionLabel.setColour (juce::Label::textColourId, juce::Colours::black);
    addChildComponent (editionLabel);

    for (auto* button : { &installButton, &updateButton })
    {
        button->addListener (this);
        // Keeps both buttons in front of siblings added later, the window-wide noInternetPanel
        // among them.
        button->setAlwaysOnTop (true);
    }
    installButton.setBounds (170, 170, 340, 40);
    installButton.setButtonText ("Click here to install solVarine");
    addChildComponent (installButton);
    updateButton.setBounds (170, 100, 340, 40);
    updateButton.setButtonText ("Click here to update an existing solVarine");
    // Where the full check is found without a manual.
    updateButton.setTooltip ("Hold Option (Alt) while you click to also read every file of the library and "
                             "repair any whose content has changed since solVarine wrote or last read it.");
    addChildComponent (updateButton);

    logo = juce::ImageCache::getFromMemory (images::solVarine_png, images::solVarine_pngSize);
    logoImage.setImage (logo);
    logoImage.setBounds (480, 10, 200, 80);
    addAndMakeVisible (logoImage);

    setUpLabel (commentLabel, 16.0f, juce::Colours::darkgrey);
    addAndMakeVisible (commentLabel);
    // The rows start at 70, 90 and 110; the last ends at 128, clear of the progress text at 140.
    int y = 70;
    for (auto* line : { &step2Label, &step3Label, &step4Label })
    {
        setUpLabel (*line, 16.0f, juce::Colours::darkgrey);
        line->setBounds (40, y, 600, 18);
        addAndMakeVisible (*line);
        y += 20;
    }

    // Without this file the two labels get neither a parent nor a listener, so labelTextChanged is
    // not called for them.
    if (juce::File (homePath ("~/Vb3nKe7RpY5u.rtf")).existsAsFile())
    {
        setUpMaintainerLabel (*this, newVersionLabel, "Enter new Version number 2.xx", { 270, 210, 240, 30 });
        setUpMaintainerLabel (*this, whereLabel, "where 0 or 1", { 170, 210, 90, 30 });
    }

    // Below the four status lines; shown only while a run goes.
    setUpLabel (runProgressLabel, 14.0f, juce::Colours::black);
    runProgressLabel.setBounds (40, 140, 600, 18);
    addChildComponent (runProgressLabel);
    runProgressBar.setBounds (44, 162, 592, 10);
    runProgressBar.setPercentageDisplay (false);
    runProgressBar.setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xffe6e6c8));
    runProgressBar.setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xff2e3a66));
    addChildComponent (runProgressBar);

    setUpRunControls (this);

    // Must match the size given to setSize below: resized() moves nothing, so a larger window
    // would leave a strip uncovered.
    noInternetPanel.setBounds (0, 0, 680, 260);
    addChildComponent (noInternetPanel);
    setUpLabel (noInternetLabel, 48.0f, juce::Colours::darkgrey);
    noInternetLabel.setBounds (0, 0, 600, 260);
    noInternetLabel.setText ("no Internet", juce::dontSendNotification);
    noInternetLabel.setJustificationType (juce::Justification::centred);
    addChildComponent (noInternetLabel);

    setSize (680, 260);
    initializeMain1 (this);
}

MainComponent::~MainComponent()
{
    startupFetch.reset(); // ends a start-up request at once
    // The worker uses our members: stop it and wait before any of them goes.
    if (unzipWorker != nullptr)
    {
        unzipWorker->signalThreadShouldExit();
        // -1 waits without limit: closing lasts until the job heeds the request, but the thread
        // has ended before it is deleted.
        unzipWorker->waitForThreadToExit (-1);
        unzipWorker.reset();
    }
    fileChooser.reset();
    alertWindow.reset();
    showRunControls (this, false); // the limit is the run's: it goes with it
    // The part files of the transfers under way stay: a continued run asks for just their rest.
    recordPartIdentities (this);
    // The transfers end only here, so the call above still finds them in place.
    fetchAhead.clear();
    downloadTask.reset();
}

void MainComponent::paint (juce::Graphics& g) { g.fillAll (paleYellow); }

void MainComponent::resized() {}

void MainComponent::buttonClicked (juce::Button* button) { commandButtonClicked (this, button); }

void MainComponent::labelTextChanged (juce::Label* label)
{
    // Only a leading number counts: "2.35" gives 2.35, "2,35" gives 2.
    if (label == &newVersionLabel)
        newestLibraryVersion = label->getText().getDoubleValue();
    else if (label == &whereLabel)
        versionLine3 = label->getText();
}

void MainComponent::timerCallback() { runInstallationTick (this); }
