// What a run's look at its own library costs before it reports, with the program's own code:
//   self_check_benchmark FOLDER SOUND_FILES [look]
// writes a library's shape into FOLDER (with "look": takes the one written there before, so
// that the caches can be dropped in between) (instruments of 40 sound files, seven folders of their
// own each, two part folders in one instrument of ten), then times the look for what is missing
// (names and sizes, nothing read) twice: just after the writes (the names in the cache), and
// again. Prints the seconds and how many holes it found (0).
#include "engine/RunSelfCheck.h"

#include <iostream>

namespace
{
bool writing = true;

void write (const juce::File& file, const juce::String& text)
{
    if (! writing)
        return;
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const juce::File folder (argv[1]);
    const int soundFiles = juce::String (argv[2]).getIntValue();
    const int perInstrument = 40;
    writing = argc < 4 || juce::String (argv[3]) != "look";

    std::vector<file5formats> instruments, parts, sounds;
    const auto groups = folder.getChildFile ("data/groups");
    for (int i = 0; i * perInstrument < soundFiles; ++i)
    {
        file5formats e;
        e.path = "section " + juce::String (i % 17) + "/instrument " + juce::String (i) +
                 juce::String (juce::CharPointer_UTF8 (" \xc3\xa9olien"));
        e.name = "instrument " + juce::String (i);
        instruments.push_back (e);
        for (auto* sub : { "fotos", "graphics", "html", "mp3", "scorewright", "ps", "sampler" })
            write (groups.getChildFile (e.path + "/" + sub + "/" + sub + "_file.bin"), "x");
        if (i % 10 == 0)
            for (auto* type : { "multi1", "multi2" })
            {
                auto b = e;
                b.partType = type;
                b.partIndex = "1";
                parts.push_back (b);
                write (groups.getChildFile (e.path + "/" + type + "/part.bin"), "x");
            }
        for (int j = 0; j < perInstrument && (int)sounds.size() < soundFiles; ++j)
        {
            auto s = e;
            s.name = "chunk_" + e.name + "_" + juce::String (j) + "_48kHz";
            s.partType = "true";
            sounds.push_back (s);
            write (groups.getChildFile (e.path + "/sounds/" + s.name), "sound");
        }
    }

    const RunSelfCheck::Owed owed{ instruments, parts, sounds, 1.0, true, {}, {} };
    for (int round = 0; round < 2; ++round)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto holes = RunSelfCheck::holesIn (folder, owed);
        std::cout << "look " << round + 1 << ": " << instruments.size() << " instruments, " << parts.size()
                  << " parts, " << sounds.size()
                  << " sound files: " << (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0 << " s, "
                  << holes.size() << " missing\n";
    }
    return 0;
}
