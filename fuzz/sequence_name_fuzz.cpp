// Reads arbitrary bytes as a file name and checks that the sequence name made of it stands for
// it: the number read back through the pattern rebuilds the same name, and the output form of
// any name is a pattern.

#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_entry.h"
#include "platform/kw/sequence_name.h"

VANDREL_FUZZ_TARGET(sequence_name) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  std::string sequence;
  if (FileNameToSequenceNameKW(file, sequence)) {
    int64_t number = -1;
    std::string back;
    if (!IsSequenceKW(sequence) || !SequenceNamesMatchKW(sequence, sequence) ||
        !SequenceFileNumberKW(sequence, file, &number) ||
        !SequenceNumberToNameValidateKW(sequence, number, back) || back != file)
      std::abort();
  }
  std::string output;
  if (FileNameToSequenceNameKW(file, output, true) && !IsSequenceKW(output)) std::abort();
  return 0;
}
