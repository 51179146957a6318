// A package as a server (or a damaged download) may send it, unpacked into a scratch folder:
// whatever its entries are named or marked, nothing lands outside the folder, no link is made,
// and no file gets more than rwxr-xr-x.
#include "FuzzCheck.h"
#include "worker/ArchiveReader.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
const juce::File& scratch()
{
    static const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("solVarine fuzz " + juce::String (::getpid()));
    return folder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto root = scratch();
    root.deleteRecursively();
    const auto into = root.getChildFile (juce::String (juce::CharPointer_UTF8 ("library/instrument \xc3\xa9olien")));
    const auto beside = root.getChildFile ("beside");
    into.createDirectory();
    beside.createDirectory();
    const auto package = root.getChildFile ("package.zip");
    {
        juce::FileOutputStream out (package);
        out.write (data, size);
    }

    juce::StringArray leftOut;
    unpackArchive (package, into, leftOut, { "InstallationRecord.txt" });

    fuzzCheck (beside.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0, "an entry outside its folder");
    for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, false))
        fuzzCheck (f == package || f == beside || f == into.getParentDirectory(), "an entry beside the folder");
    for (const auto& f : into.findChildFiles (juce::File::findFilesAndDirectories, true))
    {
        fuzzCheck (! f.isSymbolicLink(), "a link unpacked");
        struct stat info;
        fuzzCheck (::lstat (f.getFullPathName().toRawUTF8(), &info) == 0, "a file that cannot be looked at");
        fuzzCheck (S_ISDIR (info.st_mode) || (info.st_mode & 07022) == 0, "a file with more than rwxr-xr-x");
        // (Reserved beside the run's own files only: at the package's top.)
        fuzzCheck (f.getParentDirectory() != into || f.getFileName() != "InstallationRecord.txt",
                   "a reserved name written");
    }
    root.deleteRecursively();
    return 0;
}
