#pragma once

#include <cstddef>
#include <cstdint>

// Numbered strings of the locale files ("Locale/ZephalStr.txt", "Locale/FormatStr.txt").
//
// The file format, one entry a line:
//   <id> "<text>"
// The id is a decimal integer; the text follows a blank, between double quotes, with `*"`
// for a double quote and `**` for an asterisk inside it. Blank lines and lines whose first
// non-blank character is '#' or ';' are comments. CR LF and LF line ends are both read.
// A later entry with the same id replaces the earlier one.
//
// Tables are loaded at start-up on the main thread; lookups are safe from any thread.

// The text of string `id`, or null when no table has it. The pointer stays valid until the
// tables are cleared or the id is loaded again.
const char* GetStringKW(int32_t id);

// Loads the file at `path` into the tables. Answers the number of entries taken, or -1 when the
// file cannot be opened. Lines that cannot be read are reported on standard error with the
// file name and line number and skipped; the good entries are kept.
int32_t LoadStringTableKW(const char* path);

// The same over text in memory; `sourceName` names it in the reports.
int32_t ParseStringTableKW(const char* text, size_t length, const char* sourceName);

// Number of entries in all tables, and removal of them all.
size_t StringTableSizeKW();
void ClearStringTablesKW();
