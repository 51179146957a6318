#pragma once

// The steps of a run, by the numbers the component's `installStep` holds (the log and the
// record speak of them so). A run goes 8, 9 (an update takes the library over first), then 0, 1,
// 3, 4, 5, 6; a continued run starts at 0, or at 9 when its main package is not yet in place.
namespace installSteps
{
constexpr int catalogue = 0;          // the catalogue lists fetched and read
constexpr int mainPackage = 1;        // the main package fetched
constexpr int unpackMainPackage = 3;  // the main package unpacked
constexpr int instruments = 4;        // each instrument's package and parts
constexpr int bigInstruments = 5;     // the big instruments' packages
constexpr int soundFiles = 6;         // the sound files
constexpr int takeOver = 8;           // an update moves the library to the preliminary folder
constexpr int removeProgramItems = 9; // the earlier player plug-ins removed
} // namespace installSteps
