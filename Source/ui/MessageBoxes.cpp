#include "MessageBoxes.h"

namespace
{
std::mutex journalLock;
std::vector<ShownMessageBox> journal;

void openOnMessageThread (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
{
    {
        const std::lock_guard<std::mutex> lock (journalLock);
        journal.push_back ({ icon, title, text });
    }
    // Always with a callback: JUCE 8 runs a box without one modally, and the caller would wait
    // in it until the user closes the box.
    juce::AlertWindow::showMessageBoxAsync (icon, title, text, {}, nullptr,
                                            juce::ModalCallbackFunction::create ([] (int) {}));
}
} // namespace

void showMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        openOnMessageThread (icon, title, text);
    else
        juce::MessageManager::callAsync ([=] { openOnMessageThread (icon, title, text); });
}

std::vector<ShownMessageBox> shownMessageBoxes()
{
    const std::lock_guard<std::mutex> lock (journalLock);
    return journal;
}

void forgetShownMessageBoxes()
{
    const std::lock_guard<std::mutex> lock (journalLock);
    journal.clear();
}
