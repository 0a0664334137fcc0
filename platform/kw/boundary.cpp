#include "platform/kw/boundary.h"

#include <atomic>
#include <exception>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/kw/env.h"

namespace {

// Written on the main thread while no boundary runs; read by every thread, which only compares
// its own id with the owner's.
std::atomic<KWBoundaryHandler*> gHandler{nullptr};
std::atomic<std::thread::id> gHandlerThread{};

// The names of the boundaries running on this thread, innermost last.
thread_local std::vector<std::string> tNames;

// Said of a boundary that has no name and runs in none.
constexpr char kUnnamedCommand[] = "a command";
// Said of an exception that tells nothing of itself.
constexpr char kNoDescription[] = "an exception that gives no description";

KWBoundaryFailure Described(KWBoundaryFailure::Kind kind, const char* what) {
  KWBoundaryFailure failure;
  failure.kind = kind;
  failure.text = what != nullptr && *what != '\0' ? what : kNoDescription;
  failure.place = failure.text;
  return failure;
}

}  // namespace

KWBoundaryHandler* SetBoundaryHandlerKW(KWBoundaryHandler* handler) {
  KWBoundaryHandler* previous = gHandler.exchange(handler);
  gHandlerThread.store(std::this_thread::get_id());
  return previous;
}

KWBoundaryHandler* GetBoundaryHandlerKW() {
  KWBoundaryHandler* handler = gHandler.load();
  if (handler == nullptr || gHandlerThread.load() != std::this_thread::get_id())
    return nullptr;
  return handler;
}

std::string BoundaryPlaceKW(const KWAssertFail& failure) {
  const std::string& file = failure.File();
  // The build's folders say nothing to anyone; the source's own folder and name do.
  size_t cut = file.find_last_of('/');
  if (cut != std::string::npos && cut > 0)
    cut = file.find_last_of('/', cut - 1);
  std::string place = cut == std::string::npos ? file : file.substr(cut + 1);
  place += ':';
  place += std::to_string(failure.Line());
  if (!failure.Message().empty()) {
    place += " (";
    place += failure.Message();
    place += ')';
  }
  return place;
}

KWBoundaryFailure CurrentBoundaryFailureKW() {
  try {
    throw;
  } catch (const KWAssertFail& failure) {
    KWBoundaryFailure described;
    described.kind = KWBoundaryFailure::kCheck;
    described.place = BoundaryPlaceKW(failure);
    described.text = failure.what();
    return described;
  } catch (const std::bad_alloc& failure) {
    return Described(KWBoundaryFailure::kMemory, failure.what());
  } catch (const std::length_error& failure) {
    // A container asked for more elements than any allocation holds.
    return Described(KWBoundaryFailure::kMemory, failure.what());
  } catch (const std::exception& failure) {
    return Described(KWBoundaryFailure::kOther, failure.what());
  } catch (...) {
    return Described(KWBoundaryFailure::kOther, "an exception of an unknown kind");
  }
}

namespace kw_boundary {

NameScope::NameScope(std::string name) : index_(tNames.size()) {
  if (name.empty())
    name = tNames.empty() ? std::string(kUnnamedCommand) : tNames.back();
  tNames.push_back(std::move(name));
}

NameScope::~NameScope() { tNames.resize(index_); }

const std::string& NameScope::Name() const { return tNames[index_]; }

PlatformState SavePlatformState() { return PlatformState{BusyDepthKW()}; }

void RestorePlatformState(const PlatformState& state) {
  // A wait cursor raised by the abandoned work would stay up for good.
  for (int32_t depth = BusyDepthKW(); depth > state.busyDepth; --depth)
    NotBusyKW();
}

void TakeFailure(KWBoundaryHandler* handler, uint64_t mark, const PlatformState& platform,
                 const std::string& command) {
  RestorePlatformState(platform);
  if (GetBoundaryHandlerKW() == handler)
    handler->BoundaryFailed(mark, CurrentBoundaryFailureKW(), command);
}

}  // namespace kw_boundary
