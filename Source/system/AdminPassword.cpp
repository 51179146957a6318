#include "AdminPassword.h"

#include "ChildProcess.h"
#include "MainComponent.h"
#include "Platform.h"
#include "Settings.h"
#include "ui/MessageBoxes.h"

namespace
{
/** Overwrites a secret's bytes where they lie (in every String that shares them) before the
    memory is let go, so no core dump or reused page holds them. */
void wipe (juce::String& secret)
{
    auto* bytes = const_cast<volatile char*> (secret.toRawUTF8());
    for (size_t i = 0, size = secret.getNumBytesAsUTF8(); i < size; ++i)
        bytes[i] = 0;
    secret = {};
}

/** The password followed by the newline sudo reads it up to; wiped by the caller. */
juce::String sudoInput (const juce::String& password) { return password + "\n"; }

void sudo (const juce::StringArray& command, const juce::String& password)
{
    juce::StringArray arguments{ "-S" };
    arguments.addArray (command);
    auto input = sudoInput (password);
    systemCommand (settings().sudoProgram, arguments, input);
    wipe (input);
}

/** After its last use the password typed is wiped; adminPassword keeps a mark that is not
    empty, so a run that starts later does not ask again. */
void forgetPassword (MainComponent* owner)
{
    const bool wasTyped = owner->adminPassword.isNotEmpty();
    wipe (owner->adminPassword);
    if (wasTyped)
        owner->adminPassword = "(asked)";
}

enum class Proof
{
    proven,
    wrongPassword,
    notAnAdministrator
};

/** sudo refuses an account that may not use it whatever the password (macOS and Linux say so in
    one of these ways; the program runs in the C locale, so sudo speaks English). */
bool refusesTheAccount (const juce::String& sudoErrors)
{
    return sudoErrors.contains ("is not in the sudoers file") || sudoErrors.contains ("may not run sudo") ||
           sudoErrors.contains ("is not allowed to execute");
}

Proof provePassword (const juce::String& password)
{
    const auto probe = passwordProbeDirectory();
    bool ok = true;

    // A ticket sudo keeps from an earlier use in this session would let any typed password
    // pass: it goes first, so the password the user typed is the one checked.
    systemCommand (settings().sudoProgram, { "-k" }, {});

    sudoRemoveFolder (probe, password);
    if (juce::File (probe).exists())
        ok = false;

    juce::StringArray arguments{ "-S", "mkdir", probe };
    auto input = sudoInput (password);
    const auto errors = systemCommandErrors (settings().sudoProgram, arguments, input);
    wipe (input);
    if (! juce::File (probe).exists())
        ok = false;

    sudoRemoveFolder (probe, password);
    if (ok)
        return Proof::proven;
    return refusesTheAccount (errors) ? Proof::notAnAdministrator : Proof::wrongPassword;
}

void removeOutdatedPlugins (const juce::String& password)
{
    for (auto* bundle :
         { "/Library/Audio/Plug-Ins/Components/Klangor.component",
           "/Library/Audio/Plug-Ins/Components/Klangor32bit.component", "/Library/Audio/Plug-Ins/VST/Klangor.vst",
           "/Library/Audio/Plug-Ins/VST/Klangor32bit.vst", "/Library/Audio/Plug-Ins/VST3/Klangor.vst3" })
        sudoRemoveFolder (systemPath (bundle), password);

    for (auto* preferences : { "~/Library/Preferences/solvarine_klangor_plugin_current_state_V2.txt",
                               "~/Library/Preferences/solvarine_scorewright_current_state_V2.txt",
                               "~/Library/Preferences/solvarine_klangor_current_state_V2.txt" })
        sudoRemoveFile (preferences, password);
}
} // namespace

juce::String passwordProbeDirectory()
{
    return systemPath ("/Library/Application Support/.solVarineInstallerPasswordProbe");
}

void askUserPassword (MainComponent* owner, juce::String text)
{
    owner->alertWindow = std::make_unique<juce::AlertWindow> (text, "", juce::MessageBoxIconType::QuestionIcon);
    auto& prompt = *owner->alertWindow;
    prompt.addTextEditor ("password", "", "");
    prompt.getTextEditor ("password")->setPasswordCharacter ((juce::juce_wchar)0x25cf);
    prompt.addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    prompt.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    prompt.enterModalState (true, juce::ModalCallbackFunction::forComponent (PasswordChosen, owner), false);

    // A disk-space warning opened just before may be mapped by the window manager after the
    // prompt and take the keyboard. Once the windows are up, the prompt comes to the front with
    // the cursor in its field, so the user types straight into it.
    juce::Component::SafePointer<juce::AlertWindow> safePrompt (&prompt);
    const auto focusField = [safePrompt]
    {
        if (auto* p = safePrompt.getComponent(); p != nullptr && p->isCurrentlyModal())
        {
            p->toFront (true);
            // Only a field on the screen can take the keyboard.
            if (auto* field = p->getTextEditor ("password"); field != nullptr && field->isShowing())
                field->grabKeyboardFocus();
        }
    };
    focusField();
    juce::Timer::callAfterDelay (300, focusField);
}

void PasswordChosen (int result, MainComponent* owner)
{
    if (owner == nullptr || owner->alertWindow == nullptr)
        return;

    owner->alertWindow->exitModalState (result);
    owner->alertWindow->setVisible (false);
    owner->adminPassword = owner->alertWindow->getTextEditorContents ("password");
    // The field lets its copy go now; the prompt's window may be kept until the next one.
    if (auto* field = owner->alertWindow->getTextEditor ("password"))
        field->clear();

    if (result != 1)
    {
        forgetPassword (owner);
        showMessageBox (juce::MessageBoxIconType::InfoIcon, "Klangor plugins have to be replaced by new versions.",
                        "Please delete the plugins manually.");
        return;
    }

    const auto proof = provePassword (owner->adminPassword);
    if (proof == Proof::proven)
        removeOutdatedPlugins (owner->adminPassword);
    forgetPassword (owner); // nothing uses it again: a wrong one is typed anew

    switch (proof)
    {
        case Proof::proven:
            break;
        case Proof::wrongPassword:
            askUserPassword (owner, "Wrong password: Try again:");
            break;
        case Proof::notAnAdministrator:
            // No password makes this account an administrator: the run goes on, as when the
            // prompt is left unanswered, and the user is told what it needs.
            showMessageBox (juce::MessageBoxIconType::InfoIcon, "solVarine needs an administrator's account",
                            "The account you are logged in with may not change the computer's system folders, so "
                            "the old Klangor plugins cannot be removed by solVarine. The installation goes on "
                            "meanwhile. Please ask an administrator of this computer to delete the old plugins, or "
                            "run solVarine again from an administrator's account.");
            break;
    }
}

void sudoRemoveFolder (juce::String path, juce::String password) { sudo ({ "rm", "-dfR", homePath (path) }, password); }

void sudoRemoveFile (juce::String path, juce::String password) { sudo ({ "rm", "-f", homePath (path) }, password); }
