#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Numbered image files and their sequence names. A sequence name stands for every file of a
// numbered run: the last run of digits of the file name becomes '[', one '#' per digit, ']'
// ("shot.0001.tif" -> "shot.[####].tif"). Only the file name is looked at, never the folder;
// an all-digit tail after the last dot ("shot.0001") is the number, any other tail the
// extension. Names compare exactly (this file system tells case apart) apart from the width of
// the '#' run. Thread-safe: plain functions over their arguments.

// More digits than this cannot be a frame number: frames are counted in int32_t.
constexpr int32_t kMaxSequenceDigitsKW = 9;

// Reading (`forOutput` false): the sequence name of a numbered file; false, with `sequenceName`
// left alone, when the file name has no digits, a run longer than kMaxSequenceDigitsKW, or
// already holds a pattern.
// Output (`forOutput` true): only a run of digits set apart by a dot just before the
// extension ("shot.0001.tif") is taken for the frame number; any other name, digits and all,
// gets ".[####]" before its extension ("shot.tif" -> "shot.[####].tif", "Comp(2).tif" ->
// "Comp(2).[####].tif"), so an image sequence is always written under a pattern.
// The folder in front of the file name is kept as it stands.
bool FileNameToSequenceNameKW(std::string_view fileName, std::string& sequenceName,
                              bool forOutput = false);

// Whether the file name holds a sequence pattern: '[', at least one '#', ']'.
bool IsSequenceKW(std::string_view name);

// The file of frame `number` of a sequence name: the number zero-padded to the width of the
// pattern, a number longer than the pattern kept whole. False (and `fileName` left alone) for
// a name without a pattern or a negative number.
bool SequenceNumberToNameValidateKW(std::string_view sequenceName, int64_t number,
                                    std::string& fileName);

// Whether two sequence names stand for the same run: equal character by character, except
// that after a matching '[' the runs of '#' in both are skipped whatever their lengths.
bool SequenceNamesMatchKW(std::string_view a, std::string_view b);

// The frame number a file of the run carries: the digits where the pattern stands. False when
// the file is not of this sequence.
bool SequenceFileNumberKW(std::string_view sequenceName, std::string_view fileName,
                          int64_t* number);
