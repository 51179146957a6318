/*
 * Switches the window between two layouts of the same four labels: one large comment, or four thin
 * status lines. Text from other threads is queued to the message thread, where the labels are
 * changed.
 */
#include "Display.h"

#include "MainComponent.h"
#include "engine/StateMachine.h"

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
    // Covers y 10 to 150 and so overlaps the status rows at y 70, 90 and 110, which is why their
    // texts are emptied below.
    owner->commentLabel.setBounds (100, 10, 300, 140);
    owner->commentLabel.setText (text, juce::dontSendNotification);
    owner->step2Label.setText ("", juce::dontSendNotification);
    owner->step3Label.setText ("", juce::dontSendNotification);
    owner->step4Label.setText ("", juce::dontSendNotification);
}

void showCommentFromWorker (MainComponent* owner, juce::String text)
{
    // The window may be gone by the time the queued call runs; the text is then dropped.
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
    // On the message thread the text is set before this returns; from another thread it is only
    // queued.
    if (juce::MessageManager::existsAndIsCurrentThread())
        showComment (owner, text);
    else
        showCommentFromWorker (owner, text);
}

void makeMainWindowElementsVisible (MainComponent* owner)
{
    owner->editionLabel.setVisible (true);
    owner->installButton.setVisible (true);
    // With any other permission text, an empty one included, the update button is left as it was.
    if (owner->updatePermission.equalsIgnoreCase ("update allowed"))
        owner->updateButton.setVisible (true);
}

void setStatusLine (juce::Label& label, const juce::String& text, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, colour);
}

void restoreStatusLineBounds (MainComponent* owner)
{
    // Rows are 20 apart and 18 high, leaving a gap of 2: the first ends at 68, the next starts at
    // 70.
    owner->commentLabel.setBounds (40, 50, 500, 18);
    owner->step2Label.setBounds (40, 70, 600, 18);
    owner->step3Label.setBounds (40, 90, 600, 18);
    owner->step4Label.setBounds (40, 110, 600, 18);
}
