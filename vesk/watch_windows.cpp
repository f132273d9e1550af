#include <windows.h>

#include <algorithm>
#include <map>

#include "vesk/errors.hpp"
#include "vesk/watch.hpp"
#include "vesk/win32.hpp"

namespace vesk {

namespace {

// Notifications can be lost (a full buffer, a watch that ends without a
// word when its directory goes), so everything is looked at again at least
// this often: a change is then noticed within this time at the latest.
constexpr DWORD recheck_ms = 1000;

// WaitForMultipleObjects waits for at most this many handles.
constexpr std::size_t max_wait_handles = MAXIMUM_WAIT_OBJECTS;

// One directory watched with ReadDirectoryChangesW, read asynchronously so
// that a wait covers it together with processes.
class Watch {
 public:
  Watch(Fd dir, Fd event, WatchScope scope)
      : dir_(std::move(dir)), event_(std::move(event)), scope_(scope) {}
  ~Watch() {
    if (pending_) {
      DWORD ignored = 0;
      ::CancelIoEx(dir_.get(), &overlapped_);
      ::GetOverlappedResult(dir_.get(), &overlapped_, &ignored, TRUE);
    }
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  std::error_code arm() {
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_.get();
    if (!::ReadDirectoryChangesW(dir_.get(), buffer_, sizeof buffer_, FALSE,
                                 FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME,
                                 nullptr, &overlapped_, nullptr)) {
      return last_windows_error();
    }
    pending_ = true;
    return {};
  }

  HANDLE event() const { return event_.get(); }
  bool live() const { return pending_; }

  // Takes what the finished read found and reads again; a watch that cannot
  // go on (its directory gone) reports itself gone, once.
  void take(int id, std::vector<WatchEvent>& events) {
    if (!pending_ || ::WaitForSingleObject(event_.get(), 0) != WAIT_OBJECT_0) return;
    pending_ = false;
    DWORD bytes = 0;
    if (!::GetOverlappedResult(dir_.get(), &overlapped_, &bytes, FALSE)) {
      events.push_back({id, "", true, false});
      return;
    }
    if (bytes == 0) {
      events.push_back({id, "", false, true});  // the buffer overflowed
    } else {
      read_records(id, events);
    }
    if (arm()) events.push_back({id, "", true, false});
  }

 private:
  void read_records(int id, std::vector<WatchEvent>& events) const {
    for (std::size_t at = 0;;) {
      const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_ + at);
      const bool made =
          record->Action == FILE_ACTION_RENAMED_NEW_NAME || record->Action == FILE_ACTION_ADDED;
      if (scope_ == WatchScope::any_entry || made) {
        const std::wstring_view name(record->FileName, record->FileNameLength / sizeof(wchar_t));
        events.push_back({id, narrow(name), false, false});
      }
      if (record->NextEntryOffset == 0) return;
      at += record->NextEntryOffset;
    }
  }

  Fd dir_;
  Fd event_;
  WatchScope scope_;
  OVERLAPPED overlapped_{};
  bool pending_ = false;
  alignas(DWORD) unsigned char buffer_[64 * 1024];
};

}  // namespace

struct DirWatcher::State {
  std::map<int, std::unique_ptr<Watch>> watches;
  int next = 1;
};

DirWatcher::DirWatcher() : state_(std::make_unique<State>()) {}

DirWatcher::~DirWatcher() = default;

// The directory is opened again for reading its changes asynchronously; the
// caller compares identities, so one replaced in between is noticed.
int DirWatcher::watch(const HomeDir& dir, WatchScope scope) {
  const auto fail = [&](std::error_code error) {
    return os_error("cannot watch " + dir.place().shown(), error);
  };
  const HANDLE handle = ::CreateFileW(
      system_path(dir.place().full()).c_str(), FILE_LIST_DIRECTORY,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw fail(last_windows_error());
  Fd opened(handle);
  const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) throw fail(last_windows_error());
  auto watch = std::make_unique<Watch>(std::move(opened), Fd(event), scope);
  if (auto error = watch->arm()) throw fail(error);
  const int id = state_->next++;
  state_->watches.emplace(id, std::move(watch));
  return id;
}

void DirWatcher::unwatch(int watch) { state_->watches.erase(watch); }

WatchWait DirWatcher::wait(const std::vector<Fd>& process_ends, int timeout_ms) {
  std::vector<HANDLE> handles;
  for (const auto& [id, watch] : state_->watches) {
    if (watch->live()) handles.push_back(watch->event());
  }
  const std::size_t watched = handles.size();
  // Processes past the limit are left to the recheck.
  for (const Fd& end : process_ends) {
    if (handles.size() == max_wait_handles) break;
    handles.push_back(end.get());
  }
  const DWORD limit =
      timeout_ms < 0 ? recheck_ms : std::min(recheck_ms, static_cast<DWORD>(timeout_ms));
  const DWORD woke = handles.empty() ? (::Sleep(limit), WAIT_TIMEOUT)
                                     : ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()),
                                                                handles.data(), FALSE, limit);
  WatchWait result;
  if (woke == WAIT_FAILED) throw os_error("cannot wait for messages", last_windows_error());
  if (woke == WAIT_TIMEOUT) {
    // The recheck: as if notifications had been lost.
    result.events.push_back({-1, "", false, true});
    return result;
  }
  const std::size_t index = woke - WAIT_OBJECT_0;
  if (index >= watched && index < handles.size()) {
    result.process_ended = true;
    return result;
  }
  for (const auto& [id, watch] : state_->watches) watch->take(id, result.events);
  return result;
}

}  // namespace vesk
