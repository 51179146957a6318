// Writes a distribution tree for the demo and the benchmark, and checks an installed library.
//   generate_distribution --out DIR --url-prefix URL [--version 2.0] [--instruments N] [--big N]
//       [--parts N] [--chunks-per-instrument N] [--file-bytes N] [--chunk-bytes N] [--changed-every N]
//   generate_distribution --compare LIBRARY MANIFEST
#include "DistributionGenerator.h"

#include <iostream>

// Runs in one of two modes, chosen by whether --compare appears anywhere among the arguments.
// Comparing reads a manifest, builds another from the library folder and prints each difference;
// the exit status is 0 only when there are none, so a script can branch on it. Otherwise the
// options fill a spec, the tree is generated from it, and the two manifests are written from the
// generator's result.
int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    const auto value = [&] (const char* name, const juce::String& fallback)
    {
        const int i = args.indexOf (name);
        // The first occurrence of a name counts, and the argument after it is taken as it stands.
        // A name that comes last, with nothing after it, gets the fallback.
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };

    if (args.contains ("--compare"))
    {
        const juce::File library (value ("--compare", {}));
        // The manifest is found by position, two places after the flag: in "--compare lib
        // m.manifest" the flag is at 0 and the manifest at 2.
        const juce::File manifestFile (args[args.indexOf ("--compare") + 2]);
        const auto differences = compareManifests (readManifest (manifestFile), manifestOf (library));
        for (auto& d : differences)
            std::cout << d << "\n";
        std::cout << (differences.isEmpty() ? "the library matches the manifest\n" : "the library differs\n");
        return differences.isEmpty() ? 0 : 1;
    }

    DistributionSpec spec;
    const juce::File out (value ("--out", "distribution"));
    spec.urlPrefix = value ("--url-prefix", "https://localhost:8443/files/software");
    spec.libraryVersion = value ("--version", "2.0");
    // Numbers pass through getIntValue, so text that doesn't start with a number becomes 0, not
    // the fallback.
    spec.instruments = value ("--instruments", "3").getIntValue();
    spec.bigInstruments = value ("--big", "1").getIntValue();
    spec.partsPerBigInstrument = value ("--parts", "2").getIntValue();
    spec.chunksPerInstrument = value ("--chunks-per-instrument", "4").getIntValue();
    spec.fileBytes = value ("--file-bytes", "600").getIntValue();
    spec.chunkBytes = value ("--chunk-bytes", "1500").getIntValue();
    // The test for a positive step also keeps the loop finite, since a step of 0 would never
    // advance. With 50, the indices 0, 50, 100 and so on up to 99950 go into all three sets; 0
    // leaves them as the spec has them.
    if (const int every = value ("--changed-every", "0").getIntValue(); every > 0)
        for (int i = 0; i < 100000; i += every)
        {
            spec.changedInstruments.insert (i);
            spec.changedParts.insert (i);
            spec.changedChunks.insert (i);
        }

    const auto generated = generateDistribution (out, spec);
    writeManifest (generated.premiumLibrary, out.getChildFile ("premium.manifest"));
    writeManifest (generated.standardLibrary, out.getChildFile ("standard.manifest"));
    std::cout << "wrote " << generated.totalBytes << " bytes of packages and chunks, " << generated.entryPaths.size()
              << " entries, into " << out.getFullPathName() << "\n";
    return 0;
}
