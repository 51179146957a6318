/*
 * Fills the window's text lines, which share two layouts: one large comment, or the four status
 * lines of a run. A comment enlarges the first line and empties the other three, so
 * restoreStatusLineBounds has to come before status lines are shown again. The functions change
 * components directly and belong on the message thread; a worker's comment reaches it through the
 * message queue.
 */
#include "Display.h"

#include "MainComponent.h"
#include "engine/StateMachine.h"

#include <cmath>

juce::Font plainFont (float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, juce::Font::plain));
#else
    return juce::Font (height, juce::Font::plain);
#endif
}

void showComment (MainComponent* owner, juce::String text)
{
    hideRunProgress (owner);
    owner->commentLabel.setFont (plainFont (24.0f));
    owner->commentLabel.setBounds (100, 10, 300, 140);
    owner->commentLabel.setText (text, juce::dontSendNotification);
    owner->step2Label.setText ("", juce::dontSendNotification);
    owner->step3Label.setText ("", juce::dontSendNotification);
    owner->step4Label.setText ("", juce::dontSendNotification);
}

void showCommentFromWorker (MainComponent* owner, juce::String text)
{
    // The window can be gone when the queued message runs: the pointer is then null and the
    // comment is dropped.
    juce::Component::SafePointer<MainComponent> safe (owner);
    juce::MessageManager::callAsync (
        [safe, text]
        {
            if (auto* component = safe.getComponent())
                showComment (component, text);
        });
}

void showCommentFromAnyThread (MainComponent* owner, juce::String text)
{
    // Shown at once here, so comments still queued from other threads arrive later and replace
    // this one.
    if (juce::MessageManager::existsAndIsCurrentThread())
        showComment (owner, text);
    else
        showCommentFromWorker (owner, text);
}

void makeMainWindowElementsVisible (MainComponent* owner)
{
    owner->editionLabel.setVisible (true);
    owner->installButton.setVisible (true);
    if (owner->updatePermission.equalsIgnoreCase ("update allowed"))
        owner->updateButton.setVisible (true);
}

void setStatusLine (juce::Label& label, const juce::String& text, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, colour);
}

void showReport (MainComponent* owner, const juce::String& text)
{
    auto& line = owner->step2Label;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (line.getFont(), text, 0.0f, 0.0f);
    const auto width = glyphs.getBoundingBox (0, -1, true).getWidth();
    // Lines break between words, so a line holds somewhat less than its width.
    const auto room = 0.85f * (float)(line.getWidth() - line.getBorderSize().getLeftAndRight());
    // With a room of 500, a text 700 wide gives ceil (1.4) = 2 lines and an extra of 18. An empty
    // text gives 0, raised to 1, so nothing moves.
    const int lines = juce::jlimit (1, 3, (int)std::ceil (width / room));
    const int extra = (lines - 1) * 18;
    // Grows from the current bounds: a second report without restoreStatusLineBounds in between
    // would push the lines down further.
    line.setSize (line.getWidth(), line.getHeight() + extra);
    line.setMinimumHorizontalScale (1.0f); // wrapped onto its lines, never squeezed
    for (auto* below : { &owner->step3Label, &owner->step4Label })
        below->setTopLeftPosition (below->getX(), below->getY() + extra);
    line.setText (text, juce::dontSendNotification);
}

void restoreStatusLineBounds (MainComponent* owner)
{
    // A comment shown before (the check's, say) left the first line with its own size.
    owner->commentLabel.setFont (plainFont (16.0f));
    owner->commentLabel.setBounds (40, 50, 500, 18);
    owner->step2Label.setBounds (40, 70, 600, 18);
    owner->step3Label.setBounds (40, 90, 600, 18);
    owner->step4Label.setBounds (40, 110, 600, 18);
}

void showNoConnectionOverlay (MainComponent* owner, bool show)
{
    owner->noInternetLabel.setVisible (show);
    owner->noInternetPanel.setVisible (show);
}
