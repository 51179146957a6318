/*
 * Builds a download server's folder tree under a root, together with manifests (relative path to
 * MD5) of the library its packages unpack to, and has helpers to compare a real folder with such a
 * manifest. generateDistribution writes the Version file, the main package, the instrument
 * packages and the sound chunks, collecting list lines and checksums as it goes, and writes the
 * lists last. File contents come from contentFor, seeded by a name and a revision, so the same
 * spec gives the same contents and a changed item simply gets revision 2. manifestOf and
 * compareManifests then show how an installed folder differs.
 */
#include "DistributionGenerator.h"

#include <juce_cryptography/juce_cryptography.h>

#include "catalogue/Catalogue.h"

namespace
{
// An ordinary instrument gets one file in each of these. With the deeper file and the left-out one
// added below, its package has 9 entries, of which 8 are in the manifest.
const char* const instrumentSubFolders[] = { "fotos", "graphics", "html", "mp3", "scorewright", "ps", "sampler" };

// Collects the lines of the list files, keyed by file name. Lists of one family are parallel: line
// n in each describes the same item, so every item must add one line to all lists of its family. A
// list that gets no line has no key here.
struct ListColumns
{
    std::map<juce::String, juce::StringArray> columns;
    void add (const juce::String& list, const juce::String& value) { columns[list].add (value); }
};

juce::String md5Of (const juce::MemoryBlock& block)
{
    // An empty block has no data pointer, which JUCE's MD5 must not be given.
    static const char nothing = 0;
    return juce::MD5 (block.getSize() > 0 ? block.getData() : &nothing, block.getSize()).toHexString();
}

// Replaces the file, making its folder first. The delete matters for empty contents: create()
// leaves an existing file as it is, so old bytes would otherwise stay.
void writeFile (const juce::File& file, const juce::MemoryBlock& contents)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    if (contents.getSize() == 0)
        file.create(); // replaceWithData would delete a file it is given nothing for
    else
        file.replaceWithData (contents.getData(), contents.getSize());
}

// The bytes are UTF-8 without the terminating zero, so sizes and checksums cover the text alone.
juce::MemoryBlock textBlock (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// path is the folder below data/groups and ends in name; name is the top folder inside an ordinary
// package; webName is used for file names on the server.
struct Instrument
{
    juce::String path, name, webName;
};

// Instrument 0 has a fixed name that the chunk loop looks for. Others follow the number: 4 gives
// the folder "strings/section 4" and the web name "instrument_4".
Instrument instrumentNamed (int i)
{
    if (i == 0)
        return { "brass/horns/horn in f", "horn in f", "horn_in_f" };
    // Names as the real library has them: accented letters and blanks (web names stay ASCII).
    const auto name = "instrument " + juce::String (i) + juce::String (juce::CharPointer_UTF8 (" \xc3\xa9olien"));
    return { "strings/section " + juce::String (i) + "/" + name, name, "instrument_" + juce::String (i) };
}

Instrument bigInstrumentNamed (int b)
{
    return { "percussion/big " + juce::String (b) + "/drum " + juce::String (b), "drum " + juce::String (b),
             "drum_" + juce::String (b) };
}
} // namespace

// Gives pseudo-random bytes that depend only on the name, the revision and the size, so a caller
// can compute the same contents again. Another revision changes the seed and with it the bytes. A
// negative size counts as 0.
juce::MemoryBlock contentFor (const juce::String& name, int revision, int bytes)
{
    juce::MemoryBlock block ((size_t)juce::jmax (0, bytes));
    // Unsigned: the hash times 31 wraps around (a signed overflow is undefined).
    juce::Random random ((juce::int64) ((juce::uint64)name.hashCode64() * 31u + (juce::uint64)revision));
    random.fillBitsRandomly (block.getData(), block.getSize());
    return block;
}

// Entries are stored uncompressed (level 0) and carry the current time, so two archives of the
// same contents can differ in their bytes. Returns false if the file can't be opened or written.
bool writeZip (const juce::File& zipFile, const std::map<juce::String, juce::MemoryBlock>& entries)
{
    juce::ZipFile::Builder builder;
    for (auto& [name, contents] : entries)
        builder.addEntry (new juce::MemoryInputStream (contents, true), 0, name, juce::Time::getCurrentTime());

    zipFile.getParentDirectory().createDirectory();
    // FileOutputStream appends to a file that exists, so an old archive has to go first.
    zipFile.deleteFile();
    juce::FileOutputStream out (zipFile);
    return out.openedOk() && builder.writeToStream (out, nullptr);
}

// Writes the tree and returns what a test needs to check it: server paths, changed server paths,
// the size of packages and chunks, and the two expected libraries. The Version file and the lists
// are not counted in totalBytes.
GeneratedDistribution generateDistribution (const juce::File& root, const DistributionSpec& spec)
{
    GeneratedDistribution result;
    const auto software = root.getChildFile ("files/software");
    const auto folderOf = [&] (int where) { return software.getChildFile (spec.serverFolders[where]); };
    // Index of the server folder that holds the main package and all lists. The same line3 text
    // goes into the Version file, so a reader can tell which folder it is.
    const int listLocation = spec.line3 == "1" ? 1 : 0;
    ListColumns lists;
    // Chunks of the premium kind are kept apart here and merged at the end; everything else goes
    // into both.
    Manifest both, premiumOnly;

    const auto addPackage = [&] (const juce::File& file, const std::map<juce::String, juce::MemoryBlock>& entries,
                                 const juce::String& serverPath, bool changed)
    {
        writeZip (file, entries);
        result.totalBytes += file.getSize();
        result.entryPaths.insert (serverPath);
        if (changed)
            result.changedEntryPaths.insert (serverPath);
    };

    // The Version file.
    writeFile (software.getChildFile ("Version"),
               textBlock ("Installer" + spec.installerTag + "\nV" + spec.libraryVersion + "\n" + spec.line3 +
                          "\nnot used\nnot used\n" + spec.updatePermission + "\n"));

    // The main package.
    {
        const auto version = spec.libraryVersion;
        // Every item's contents include the library version, so a new version changes the checksum
        // of each file in the main package.
        std::map<juce::String, juce::MemoryBlock> items{
            { "#read me.pdf", contentFor ("readme" + version, 1, spec.fileBytes) },
            { "algorithmic orchestration/rules.txt", contentFor ("rules" + version, 1, spec.fileBytes) },
            { "changes.rtf", textBlock ("{\\rtf1 changes of " + version + "}") },
            { "solVarine learn.htm", textBlock ("<html>learn " + version + "</html>") },
            { "solVarine Version.rtf",
              textBlock ("{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Helvetica;}}\\f0 V" + version + "\t release notes}") },
            { "data/common_data/common.bin", contentFor ("common" + version, 1, spec.fileBytes) },
            { "data/graphics/graphics.bin", contentFor ("graphics" + version, 1, spec.fileBytes) },
            { "data/html/index.html", textBlock ("<html>" + version + "</html>") },
            { "docs/manual.txt", contentFor ("manual" + version, 1, spec.fileBytes) },
            { "Klangor_maxmsp/klangor.maxpat", contentFor ("kmax" + version, 1, spec.fileBytes) },
            { "Scorewright_maxmsp/scorewright.maxpat", contentFor ("smax" + version, 1, spec.fileBytes) },
            { "Klangor_standalone/#solVarine Klangor.zip", contentFor ("kapp" + version, 1, spec.fileBytes) },
            { "Scorewright_standalone/#solVarine Scorewright.zip", contentFor ("sapp" + version, 1, spec.fileBytes) },
            { "install Klangor plugins.dmg", contentFor ("dmg" + version, 1, spec.fileBytes) },
        };
        std::map<juce::String, juce::MemoryBlock> entries;
        for (auto& [path, contents] : items)
        {
            // The package wraps everything in one top folder that the manifest leaves out:
            // "solVarine2Arm64/docs/manual.txt" is expected as "docs/manual.txt".
            entries["solVarine2Arm64/" + path] = contents;
            both[path] = md5Of (contents);
        }
        // Written without addPackage, so the main package counts in totalBytes but does not appear
        // in entryPaths.
        writeZip (folderOf (listLocation).getChildFile ("solVarine2Arm64.zip"), entries);
        result.totalBytes += folderOf (listLocation).getChildFile ("solVarine2Arm64.zip").getSize();
    }

    // Ordinary instruments come first, then the big ones. Chunk numbers follow this order, so
    // changing it would move the special chunks and those named in changedChunks.
    std::vector<Instrument> withChunks;

    // Instruments: one package each.
    for (int i = 0; i < spec.instruments; ++i)
    {
        const auto inst = instrumentNamed (i);
        const bool changed = spec.changedInstruments.count (i) > 0;
        const int revision = changed ? 2 : 1;
        // Spreads the packages over server folders 0, 1 and 2 in turn; the "where" list records
        // the choice.
        const int where = i % 3;

        std::map<juce::String, juce::MemoryBlock> entries;
        for (auto* sub : instrumentSubFolders)
        {
            const auto contents = contentFor (inst.name + sub, revision, spec.fileBytes);
            entries["Volumes/c/" + inst.name + "/" + sub + "/" + sub + "_file.bin"] = contents;
            // The package knows only the instrument's name, the manifest its full path:
            // "Volumes/c/horn in f/mp3/mp3_file.bin" belongs at "data/groups/brass/horns/horn in
            // f/mp3/mp3_file.bin".
            both["data/groups/" + inst.path + "/" + sub + "/" + sub + "_file.bin"] = md5Of (contents);
        }
        // A deeper folder and a file with accented names, inside the package as in the lists.
        const juce::String deep (juce::CharPointer_UTF8 ("sampler/L\xc3\xa9gato lent/Gr\xc3\xb6\xc3\x9f"
                                                         "e 1.bin"));
        const auto deepContents = contentFor (inst.name + deep, revision, spec.fileBytes);
        entries["Volumes/c/" + inst.name + "/" + deep] = deepContents;
        both["data/groups/" + inst.path + "/" + deep] = md5Of (deepContents);
        // Deliberately has no manifest entry, so a library that contains this file is reported as
        // "unexpected" by compareManifests.
        entries["Volumes/c/" + inst.name + "/unused/left out.bin"] = contentFor ("unused", 1, 16);

        const auto serverPath =
            "/files/software/" + spec.serverFolders[where] + "/instruments/" + inst.webName + ".zip";
        addPackage (folderOf (where).getChildFile ("instruments/" + inst.webName + ".zip"), entries, serverPath,
                    changed);

        lists.add ("all_instrument_pathes.txt", inst.path);
        lists.add ("all_instruments.txt", inst.name);
        lists.add ("all_instruments_web.txt", inst.webName);
        lists.add ("all_instruments_where.txt", juce::String (where));
        lists.add ("all_instruments_last_changed.txt", changed ? spec.libraryVersion : "2.0");
        withChunks.push_back (inst);
    }

    // Big instruments: one package per part, each filling the sub-folder its type names.
    int partNumber = 0;
    for (int b = 0; b < spec.bigInstruments; ++b)
    {
        const auto inst = bigInstrumentNamed (b);
        for (int k = 0; k < spec.partsPerBigInstrument; ++k, ++partNumber)
        {
            const bool changed = spec.changedParts.count (partNumber) > 0;
            const int revision = changed ? 2 : 1;
            const int where = (b + k) % 3;
            const juce::String type = k % 2 == 0 ? "sampler" : "mp3";
            const juce::String index (k + 1);
            // Parts of the same type share one folder, so the stem keeps their files apart: parts
            // 1 and 3 put part1_file.bin and part3_file.bin into "sampler".
            const auto stem = "part" + index;

            std::map<juce::String, juce::MemoryBlock> entries;
            for (auto* item : { "_file.bin", "_dir/inner.bin" })
            {
                const auto contents = contentFor (inst.name + stem + item, revision, spec.fileBytes);
                entries["Volumes/c/" + type + index + "/" + stem + item] = contents;
                both["data/groups/" + inst.path + "/" + type + "/" + stem + item] = md5Of (contents);
            }

            // The index counts from 1 within the instrument, so the first two parts of drum 0 are
            // "drum_0.sampler1.zip" and "drum_0.mp32.zip" (type mp3, index 2).
            const auto fileName = inst.webName + "." + type + index + ".zip";
            addPackage (folderOf (where).getChildFile ("instruments/" + fileName), entries,
                        "/files/software/" + spec.serverFolders[where] + "/instruments/" + fileName, changed);

            // One line per part, so the path and names of an instrument repeat for each of its
            // parts.
            lists.add ("all_instrument_multipathes.txt", inst.path);
            lists.add ("all_instruments_multi.txt", inst.name);
            lists.add ("all_instruments_multi_web.txt", inst.webName);
            lists.add ("all_instruments_multi_index.txt", index);
            lists.add ("all_instruments_multi_type.txt", type);
            lists.add ("all_instruments_multi_where.txt", juce::String (where));
            lists.add ("all_instruments_multi_last_changed.txt", changed ? spec.libraryVersion : "2.0");
        }
        // Added once per instrument, outside the loop over parts, or its chunks would be generated
        // several times.
        withChunks.push_back (inst);
    }

    // Sound chunks, stored as they are in the instruments' "sounds" folders.
    int chunkNumber = 0;
    for (auto& inst : withChunks)
    {
        for (int j = 0; j < spec.chunksPerInstrument; ++j, ++chunkNumber)
        {
            const bool premium = j % 2 == 1;
            juce::String name = "chunk_" + inst.name + "_" + juce::String (j) + (premium ? "_96kHz_24bit-0" : "_48kHz");
            // j == 1 is a premium chunk, so the replacement keeps the premium ending.
            if (inst.name == "horn in f" && j == 1)
                name = "chunk_horn in f_Dorrance-Pelt Ivo_103_96kHz_24bit-0";
            const auto webName = inst.webName + "_c" + juce::String (j);
            const int where = chunkNumber % 3;
            const bool onServer = chunkNumber != 2;            // its exist text says "false"
            const bool olderThanAnyInstall = chunkNumber == 3; // last changed in 1.0
            const bool changed = spec.changedChunks.count (chunkNumber) > 0;

            lists.add ("all_chunk_pathes.txt", inst.path);
            lists.add ("all_chunk_files.txt", name);
            lists.add ("all_chunk_files_web.txt", spec.urlPrefix + " " + webName);
            lists.add ("all_chunk_files_exist.txt", onServer ? "true" : "false");
            lists.add ("all_chunk_files_where.txt", juce::String (where));
            lists.add ("all_chunk_files_last_changed.txt",
                       olderThanAnyInstall ? "1.0" : (changed ? spec.libraryVersion : juce::String ("2.0")));

            // Skips only the file and the checksum. The list lines are already added, which keeps
            // the columns parallel, and the loop header still advances chunkNumber.
            if (! onServer)
                continue;

            const auto contents = contentFor (name, changed ? 2 : 1, spec.chunkBytes);
            const auto file = folderOf (where).getChildFile ("sounds/" + webName + ".dat");
            writeFile (file, contents);
            result.totalBytes += file.getSize();
            const auto serverPath = "/files/software/" + spec.serverFolders[where] + "/sounds/" + webName + ".dat";
            result.entryPaths.insert (serverPath);
            if (changed)
                result.changedEntryPaths.insert (serverPath);

            // The old chunk is on the server and in entryPaths, but in neither expected library.
            // The others go to the manifest of their kind.
            if (! olderThanAnyInstall)
                (premium ? premiumOnly : both)["data/groups/" + inst.path + "/sounds/" + name] = md5Of (contents);
        }
    }

    for (auto& [list, values] : lists.columns)
        writeFile (folderOf (listLocation).getChildFile ("lists/" + list),
                   textBlock (values.joinIntoString ("\n") + "\n"));

    // Every list exists, also when a group is empty.
    std::vector<const char*> allLists (instrumentListsInDownloadOrder);
    // Only lists without a line are still absent at this point; existsAsFile keeps the filled ones
    // from being emptied.
    allLists.insert (allLists.end(), chunkListsInDownloadOrder.begin(), chunkListsInDownloadOrder.end());
    for (auto* list : allLists)
    {
        const auto file = folderOf (listLocation).getChildFile (juce::String ("lists") + list);
        if (! file.existsAsFile())
            writeFile (file, juce::MemoryBlock());
    }

    result.standardLibrary = both;
    // The premium library is the standard one plus the premium chunks, so both share all other
    // files.
    result.premiumLibrary = both;
    for (auto& [path, md5] : premiumOnly)
        result.premiumLibrary[path] = md5;
    return result;
}

// Writes the archive below root and returns its path as the server names it, starting with
// "/files/software/", not the path on disk.
juce::String writeInstallerArchive (const juce::File& root, const juce::String& tag, int bytes)
{
    const auto name = "solVarinesolVarineInstallerUpdaterSiliconMac" + tag + ".zip";
    writeZip (root.getChildFile ("files/software/" + name),
              { { "installer.app/contents.bin", contentFor (tag, 1, bytes) } });
    return "/files/software/" + name;
}

void writePluginInstallerStandIn (const juce::File& libraryFolder, const juce::File& markerFile)
{
    const auto applet =
        libraryFolder.getChildFile ("install Klangor plugins/#install Klangor plugins.app/Contents/MacOS/applet");
    applet.getParentDirectory().createDirectory();
    // Written without a byte order mark and with plain "\n", since the system must find "#!" as
    // the first bytes and a clean interpreter name. The marker appears only after the 0.3 second
    // sleep, so it is not there right after the start. The quotes allow blanks in its path.
    applet.replaceWithText ("#!/bin/sh\nsleep 0.3\necho ran > '" + markerFile.getFullPathName() + "'\n", false, false,
                            "\n");
    // A newly written text file is not executable, so it could not be launched without this.
    applet.setExecutePermission (true);
}

// Takes in files at any depth, with paths relative to the folder so that they match the generated
// manifests. Empty folders leave no trace.
Manifest manifestOf (const juce::File& libraryFolder)
{
    Manifest manifest;
    for (auto& file : libraryFolder.findChildFiles (juce::File::findFiles, true, "*"))
    {
        juce::MemoryBlock contents;
        file.loadFileAsData (contents);
        manifest[file.getRelativePathFrom (libraryFolder)] = md5Of (contents);
    }
    return manifest;
}

// An empty result means that both have the same paths with the same checksums. The first pass
// finds missing and different files, the second those that only actual has.
juce::StringArray compareManifests (const Manifest& expected, const Manifest& actual)
{
    juce::StringArray differences;
    for (auto& [path, md5] : expected)
    {
        auto it = actual.find (path);
        if (it == actual.end())
            differences.add ("missing: " + path);
        else if (it->second != md5)
            differences.add ("different: " + path);
    }
    for (auto& [path, md5] : actual)
        if (expected.count (path) == 0)
            differences.add ("unexpected: " + path);
    return differences;
}

// One line per file, checksum first: the hex digits contain no tab, so the first tab is always the
// separator when readManifest splits the line.
void writeManifest (const Manifest& manifest, const juce::File& file)
{
    juce::StringArray lines;
    for (auto& [path, md5] : manifest)
        lines.add (md5 + "\t" + path);
    file.replaceWithText (lines.joinIntoString ("\n") + "\n", false, false, "\n");
}

Manifest readManifest (const juce::File& file)
{
    Manifest manifest;
    juce::StringArray lines;
    file.readLines (lines);
    // Lines without a tab, such as an empty one, are skipped. A file that can't be read gives an
    // empty manifest.
    for (auto& line : lines)
        if (line.containsChar ('\t'))
            manifest[line.fromFirstOccurrenceOf ("\t", false, false)] = line.upToFirstOccurrenceOf ("\t", false, false);
    return manifest;
}
