// The update's checks of a library, with the program's own code, for scripts/benchmark-check.sh:
//   check_benchmark write LIBRARY MANIFEST   a manifest of the tree as it is (hashes read now)
//   check_benchmark quick LIBRARY MANIFEST   the quick check: prints its time
//   check_benchmark full LIBRARY MANIFEST    the full check: prints its time and throughput
#include "engine/LibraryCheck.h"
#include "system/FileHash.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const juce::String mode (argv[1]);
    const juce::File library (argv[2]), manifestFile (argv[3]);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto seconds = [&] { return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0; };

    if (mode == "write")
    {
        LibraryManifest manifest;
        for (const auto& entry : juce::RangedDirectoryIterator (library, true, "*", juce::File::findFiles))
        {
            const auto stamp = stampOf (entry.getFile());
            manifest.files.push_back ({ entry.getFile().getRelativePathFrom (library), stamp.size, stamp.modifiedNs,
                                        hashOfFile (entry.getFile()), LibraryManifest::Kind::soundFile, "x" });
        }
        std::cout << manifest.files.size() << " files written to the manifest\n";
        return manifest.write (manifestFile) ? 0 : 1;
    }

    LibraryManifest manifest;
    if (LibraryManifest::read (manifestFile, manifest) != LibraryManifest::Reading::read)
        return 1;
    LibraryCheckProgress progress;
    const auto result =
        checkLibrary (library, manifest, mode == "full" ? CheckDepth::full : CheckDepth::quick, progress);
    const auto s = seconds();
    std::cout << mode << " check of " << manifest.files.size() << " files: " << s << " s, "
              << (double)progress.bytesDone.load() / 1.0e6 / s << " MB/s read, " << result.filesMissing << " missing, "
              << result.filesDamaged << " damaged\n";
    return result.filesMissing + result.filesDamaged == 0 ? 0 : 1;
}
