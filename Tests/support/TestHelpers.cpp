/*
 * Lets a test wait for, inspect and tidy up a JUCE user interface that runs on the test's own
 * thread. Waiting means turning the message loop: pumpUntil() checks a condition between short
 * turns, waitForAlertWindow() builds on it, and dismissAllModals() pumps between the boxes it
 * closes. SettingsScope copies the global settings and HOME when made and puts them back when
 * destroyed, so setHome() belongs within its life. Temporary folders, label measuring, snapshots
 * and a count of cached file pages stand on their own.
 */
#include "TestHelpers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#if JUCE_LINUX
#include <sys/vfs.h>
#endif

#include <vector>

#include <cstdlib>

double timeScale()
{
    // A sanitizer's build runs several times slower (scripts/build-sanitizers.sh sets this):
    // a wait for a state is bounded by as much more time.
    static const double scale =
        juce::jmax (1.0, juce::SystemStats::getEnvironmentVariable ("SOLVARINE_TEST_TIME_SCALE", "1").getDoubleValue());
    // Read from the environment once per process. A value below 1, or text that is no number (read
    // as 0), gives 1.
    return scale;
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) (timeoutMs * timeScale());
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

juce::String whyNotShownWhole (const juce::Label& label)
{
    const auto font = label.getFont();
    const auto border = label.getBorderSize();
    const auto width = (float)(label.getWidth() - border.getLeftAndRight());
    // Rounded down, so a line partly cut off does not count: 38 pixels of inner height and a font
    // height of 15 hold 2 lines.
    const int linesHeld = (int)((float)(label.getHeight() - border.getTopAndBottom()) / font.getHeight());
    int linesNeeded = 0;
    for (const auto& piece : juce::StringArray::fromLines (label.getText()))
    {
        juce::GlyphArrangement glyphs;
        glyphs.addJustifiedText (font, piece, 0.0f, 0.0f, width, juce::Justification::left);
        const auto box = glyphs.getBoundingBox (0, -1, true);
        // Wrapping cannot break inside a word, so a box wider than the label means a single word
        // sticks out; half a pixel is allowed for rounding.
        if (box.getRight() > width + 0.5f)
            return "a word wider than the line: '" + piece + "'";
        // An empty line has no glyphs and no height but still takes up a line, hence at least 1.
        linesNeeded += juce::jmax (1, juce::roundToInt (box.getHeight() / font.getHeight()));
    }
    if (linesNeeded > linesHeld)
        return juce::String (linesNeeded) + " lines in room for " + juce::String (linesHeld) + ": '" + label.getText() +
               "'";
    return {};
}

void snapshotIfAsked (juce::Component& component, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("SOLVARINE_SCREENSHOTS", {});
    if (folder.isEmpty())
        return;
    const auto file = juce::File (folder).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    // FileOutputStream writes at the end of an existing file, so an older picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (component.createComponentSnapshot (component.getLocalBounds()), out);
}

void pumpFor (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

TempFolder::TempFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("solVarineTest-" +
                                 juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
{
    folder.createDirectory();
}

TempFolder::~TempFolder() { folder.deleteRecursively(); }

SettingsScope::SettingsScope()
    : saved (settings()), savedHome (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "")
{
}

SettingsScope::~SettingsScope()
{
    // Closing boxes runs the message loop, so it comes before the restore: whatever runs there
    // still sees the test's settings.
    dismissAllModals();
    settings() = saved;
    setenv ("HOME", savedHome.toRawUTF8(), 1);
}

void setHome (const juce::File& folder)
{
    settings().homeFolder = folder.getFullPathName();
    setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1); // for the stand-in sudo and other children
}

juce::AlertWindow* topAlertWindow()
{
    auto* manager = juce::ModalComponentManager::getInstance();
    // Index 0 is the topmost modal component, so the first alert found is the one in front.
    for (int i = 0; i < manager->getNumModalComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (i)))
            return alert;
    return nullptr;
}

juce::AlertWindow* waitForAlertWindow (const juce::String& titleStart, int timeoutMs)
{
    juce::AlertWindow* found = nullptr;
    pumpUntil (
        [&]
        {
            auto* manager = juce::ModalComponentManager::getInstance();
            for (int i = 0; i < manager->getNumModalComponents() && found == nullptr; ++i)
                if (auto* alert = dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (i)))
                    if (alert->getName().startsWith (titleStart))
                        found = alert;
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

void dismissAllModals()
{
    auto* manager = juce::ModalComponentManager::getInstance();
    // A callback run by the pumping may open another box, which a later turn closes; 20 attempts
    // bound such a chain.
    for (int attempt = 0; attempt < 20 && manager->getNumModalComponents() > 0; ++attempt)
    {
        manager->getModalComponent (0)->exitModalState (0);
        pumpFor (20);
    }
}

juce::File testSourceFolder() { return juce::File (SOLVARINE_TEST_SOURCE_DIR); }

juce::File testCertificate() { return juce::File ("/var/tmp/solvarine-test-ca/localhost.crt"); }

juce::File testCertificateKey() { return juce::File ("/var/tmp/solvarine-test-ca/localhost.key"); }

long pagesNotOnDisk (const juce::File& file)
{
#if ! JUCE_LINUX
    juce::ignoreUnused (file);
    return -1; // dropping clean pages on request is a Linux call
#else
    const auto path = file.getFullPathName().toRawUTF8();
    struct statfs fs
    {
    };
    constexpr long tmpfsMagic = 0x01021994;
    if (statfs (path, &fs) != 0 || (long)fs.f_type == tmpfsMagic)
        return -1;
    const int fd = open (path, O_RDONLY);
    if (fd < 0)
        return -1;
    const auto size = (size_t)file.getSize();
    long resident = -1;
    // An empty file cannot be mapped and leaves the result at -1.
    if (size > 0 && posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED) == 0)
    {
        // Mapping alone reads nothing in, so mincore() sees just the pages that stayed cached.
        if (auto* map = mmap (nullptr, size, PROT_READ, MAP_SHARED, fd, 0); map != MAP_FAILED)
        {
            const auto page = (size_t)sysconf (_SC_PAGESIZE);
            // One byte per page, rounded up: 4097 bytes with pages of 4096 need 2.
            std::vector<unsigned char> inCore ((size + page - 1) / page);
            if (mincore (map, size, inCore.data()) == 0)
            {
                resident = 0;
                // Only the lowest bit of each byte is defined.
                for (auto c : inCore)
                    resident += (c & 1) != 0 ? 1 : 0;
            }
            munmap (map, size);
        }
    }
    close (fd);
    return resident;
#endif
}
