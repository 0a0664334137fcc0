#pragma once

#include <cstdint>

// The "Film Look" of a view LUT: footage previewed as it would look printed on one of two
// print films. A data-source table maps source code values to 10-bit-style log codes; a
// print-film curve maps log codes to 8-bit display values through the film's response,
// weighted per colour by an exposure.

// One row of a print-film table: linear output levels of red, green and blue. Only their
// ratios matter.
struct FilmRow {
  float rgb[3];
};

inline constexpr int32_t kFilmRows = 42;
// Print films: 0 "2383", 1 "2393".
inline constexpr int32_t kPrintFilms = 2;
// Data sources: how the source's code values are encoded.
enum FilmDataSource : int32_t { kFilmSourceLog = 0, kFilmSourceLinear = 1, kFilmSourceVideo = 2 };
// The largest count of a film-look build: curves hold at most 1024 entries.
inline constexpr int32_t kFilmMaxCount = 1023;

// The film's three tables T1, T2, T3 (exposure +1, 0, −1), kFilmRows rows each; every table
// rises from row 0 to the last row and, at every row and colour, T1 ≤ T2 ≤ T3. A film outside
// 0..1 answers null.
const FilmRow* GetPrintFilmTable(int32_t film, int32_t table);
// "2383" or "2393"; null for another film.
const char* GetPrintFilmName(int32_t film);

// Fills table[0..count] (count 1..kFilmMaxCount) with the log codes of the data source's code
// values 0..count. An unknown data source reads as Linear. The table is the caller's.
void BuildDataSourceTable(int32_t dataSource, int32_t count, uint16_t* table);

// Fills curve[0..count] (display values 0..255) for one channel (0 red, 1 green, 2 blue)
// through `dataSource` (count + 1 entries of BuildDataSourceTable). The exposures are
// exposure + 1 of each colour (0..2; values outside are held to it, NaN reads 1); the rows are
// those of t1, t2 and t3.
void BuildFilmCurve(const FilmRow* t1, const FilmRow* t2, const FilmRow* t3, double exposureRed,
                    double exposureGreen, double exposureBlue, int32_t rows, uint16_t* curve,
                    int32_t count, int32_t channel, const uint16_t* dataSource);
