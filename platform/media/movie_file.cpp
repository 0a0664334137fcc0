#include "platform/media/clip_stream.h"

std::unique_ptr<KWClipStream> OpenMovieReaderKW(const char*, KWClip*, std::string* error) {
  *error = "movies are not read yet";
  return nullptr;
}
std::unique_ptr<KWClipStream> CreateMovieWriterKW(KWClip*, std::string* error) {
  *error = "movies are not written yet";
  return nullptr;
}
bool CanWriteMovieKW(const char*) { return false; }
