/*
 * Stores the remaining data of each executed command as text, and only counts the calls that come
 * without a reader.
 */
#include "tests/document/operator_fixture.h"

#include "document/chunk_reader.h"

void GraphOperator::ExecuteCommand(uint32_t, ZPChunkReader* reader) {
  if (!reader) {
    ++nullReaders;
    return;
  }
  std::string text;
  const int64_t left = reader->BytesLeft();
  if (const char* data = reader->NextData(left)) text.assign(data, static_cast<size_t>(left));
  commands.push_back(text);
}
