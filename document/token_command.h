#pragma once

#include <cstdint>

// One row of a command table: a command word and its token. Tables end with a row whose word
// is null; tokens are positive, 0 means "no such command".
struct ZPTokenCommand {
  const char* word;
  uint32_t token;
};

// The host's command table: 96 rows with the tokens 1 to 96. Operator classes use their own
// tables with tokens above 97.
const ZPTokenCommand* GetHostCommandsZP();
// The same table under the name its first callers use.
inline const ZPTokenCommand* GetHostCommandTableZP() { return GetHostCommandsZP(); }

// The token of the first row whose word equals `word` without regard to ASCII case; 0 when
// there is none or either argument is null.
uint32_t StringToTokenZP(const ZPTokenCommand* table, const char* word);
// The word of the first row with `token`; null when there is none or the table is null.
const char* TokenToStringZP(const ZPTokenCommand* table, uint32_t token);

// Command words of temporary scripts are letter-shifted so that a stray temporary file does not
// read as a workspace; the interpreter shifts them back. Letters come out in lower case, every
// other byte stays. Both accept null.
void ScrambleCommandWordZP(char* text);
void UnscrambleCommandWordZP(char* text);
