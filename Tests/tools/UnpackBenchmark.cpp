// Unpacks every archive of a folder with the worker's own code, one after the other, and
// prints the time; scripts/benchmark-unpack.sh sets it beside unzip on the same files.
//   unpack_benchmark ARCHIVE_FOLDER TARGET_FOLDER [--hash]
// --hash takes each file's hash as a run does (for the library's manifest).
#include "record/WrittenFiles.h"
#include "worker/ArchiveReader.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const juce::File archives (argv[1]), target (argv[2]);
    WrittenFiles written;
    if (argc > 3 && juce::String (argv[3]) == "--hash")
    {
        target.createDirectory();
        written.startIn (target, false);
    }
    const auto start = juce::Time::getMillisecondCounterHiRes();
    int count = 0;
    for (auto& zip : archives.findChildFiles (juce::File::findFiles, false, "*.zip"))
    {
        juce::StringArray leftOut;
        const auto result =
            unpackArchive (zip, target.getChildFile (zip.getFileNameWithoutExtension()), leftOut, {}, &written);
        if (result != UnpackResult::complete)
            std::cout << "not unpacked whole (" << (int)result << "): " << zip.getFullPathName() << "\n";
        ++count;
    }
    std::cout << count << " archives in " << (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0 << " s\n";
    return 0;
}
