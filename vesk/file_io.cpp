#include "vesk/file_io.hpp"

#include <atomic>
#include <cerrno>
#include <ctime>

#include "vesk/console.hpp"
#include "vesk/errors.hpp"
#include "vesk/fd_io.hpp"
#include "vesk/liveness.hpp"

namespace vesk {

namespace {

DamagedEntry too_large(const std::string& what, std::size_t limit) {
  return DamagedEntry(
      "error: " + what + " is larger than the limit of " + std::to_string(limit) + " bytes",
      exit_failure);
}

ToolError home_error(const std::string& action, const HomePath& place, std::error_code error) {
  return ToolError("error: " + action + " " + place.shown() + ": " + describe_home_error(error),
                   exit_failure);
}

// What an entry is, rather than what the system meets, makes these.
bool is_damage(std::error_code error) {
  return error == std::errc::too_many_symbolic_link_levels ||
         error == std::errc::cross_device_link || error == std::errc::no_such_device_or_address ||
         error == HomeErrc::not_regular;
}

// The regular file `place` opened for reading; none when it does not exist.
std::optional<Fd> open_for_reading(const HomePath& place) {
  auto dir = open_dir(place.parent());
  if (!dir) return std::nullopt;
  Result<Fd> fd = dir->open_file(place.name(), FileAccess::read);
  if (!fd) {
    const std::error_code error = fd.error();
    if (error == std::errc::no_such_file_or_directory) return std::nullopt;
    if (is_damage(error)) throw DamagedEntry(home_error("cannot read", place, error).what(), exit_failure);
    throw home_error("cannot read", place, error);
  }
  return std::move(fd).value();
}

void read_all(NativeHandle fd, const HomePath& place,
              const std::function<void(std::string_view chunk)>& each_chunk) {
  if (auto error = read_chunks(fd, each_chunk)) {
    throw os_error("cannot read " + place.shown(), error);
  }
}

// A writer killed in the middle of a record leaves a line without its end;
// the next record then starts on a line of its own instead of merging.
bool ends_mid_line(NativeHandle fd, std::uint64_t size) {
  char last = '\n';
  return size > 0 && read_byte_at(fd, size - 1, last) && last != '\n';
}

struct Appendable {
  Fd fd;
  bool created = false;  // its directory entry is new, so the directory is flushed too
};

// Opened without O_CREAT first, so that a file made now is known to be new.
Appendable open_for_append(const HomeDir& dir, const HomePath& place) {
  for (;;) {
    Result<Fd> fd = dir.open_file(place.name(), FileAccess::append);
    if (fd) return {std::move(fd).value(), false};
    // A FIFO without a reader fails here with ENXIO; with one it is refused
    // by the regular-file check. Either way nothing waits on it.
    if (fd.error() != std::errc::no_such_file_or_directory) {
      throw home_error("cannot append to", place, fd.error());
    }
    fd = dir.open_file(place.name(), FileAccess::append_new);
    if (fd) return {std::move(fd).value(), true};
    if (fd.error() != std::errc::file_exists) {
      throw home_error("cannot append to", place, fd.error());
    }
  }
}

}  // namespace

std::optional<HomeDir> open_dir(const HomePath& place) {
  Result<HomeDir> dir = HomeDir::open(place);
  if (dir) return std::move(dir).value();
  if (dir.error() == std::errc::no_such_file_or_directory) return std::nullopt;
  throw home_error("cannot open", place, dir.error());
}

HomeDir create_dir(const HomePath& place) {
  Result<HomeDir> dir = HomeDir::create(place);
  if (!dir) throw home_error("cannot create", place, dir.error());
  return std::move(dir).value();
}

std::optional<HomeDir> open_sub(const HomeDir& dir, const std::string& name) {
  Result<HomeDir> sub = dir.sub(name);
  if (sub) return std::move(sub).value();
  if (sub.error() == std::errc::no_such_file_or_directory) return std::nullopt;
  throw home_error("cannot open", dir.place() / name, sub.error());
}

std::vector<DirEntry> list_dir(const HomeDir& dir) {
  Result<std::vector<DirEntry>> entries = dir.entries();
  if (!entries) throw home_error("cannot read", dir.place(), entries.error());
  return std::move(entries).value();
}

std::optional<EntryKind> entry_kind(const HomeDir& dir, const std::string& name) {
  Result<EntryKind> kind = dir.kind_of(name);
  if (kind) return *kind;
  if (kind.error() == std::errc::no_such_file_or_directory) return std::nullopt;
  throw home_error("cannot look at", dir.place() / name, kind.error());
}

std::optional<std::string> read_file(const HomePath& place, std::size_t limit) {
  std::optional<Fd> fd = open_for_reading(place);
  if (!fd) return std::nullopt;
  Result<FileStatus> status = file_status(fd->get());
  if (!status) throw os_error("cannot read " + place.shown(), status.error());
  if (status->size > limit) throw too_large(place.shown(), limit);
  std::string data;
  read_all(fd->get(), place, [&](std::string_view chunk) {
    if (data.size() + chunk.size() > limit) throw too_large(place.shown(), limit);
    data.append(chunk);
  });
  return data;
}

bool read_lines(const HomePath& place, std::size_t max_line,
                const std::function<void(std::string_view line, bool overlong)>& each) {
  std::optional<Fd> fd = open_for_reading(place);
  if (!fd) return false;
  std::string line;
  bool overlong = false;
  read_all(fd->get(), place, [&](std::string_view chunk) {
    while (!chunk.empty()) {
      const auto eol = chunk.find('\n');
      const std::string_view part = chunk.substr(0, eol);
      if (!overlong && line.size() + part.size() > max_line) {
        overlong = true;
        line.clear();
        line.shrink_to_fit();
      }
      if (!overlong) line.append(part);
      if (eol == std::string_view::npos) return;
      each(line, overlong);
      line.clear();
      overlong = false;
      chunk.remove_prefix(eol + 1);
    }
  });
  if (!line.empty() || overlong) each(line, overlong);
  return true;
}

void write_new_file(const HomeDir& dir, const std::string& name, std::string_view data) {
  const HomePath place = dir.place() / name;
  Result<Fd> fd = dir.open_file(name, FileAccess::write_new);
  if (!fd) throw home_error("cannot create", place, fd.error());
  std::error_code error = write_all(fd->get(), data);
  if (!error) error = sync_data(fd->get());
  if (!error) error = fd->close_now();
  if (error) {
    [[maybe_unused]] const std::error_code also = dir.remove(name);
    throw os_error("cannot write " + place.shown(), error);
  }
}

void write_file_atomic(const HomePath& place, std::string_view data) {
  auto dir = open_dir(place.parent());
  if (!dir) throw home_error("cannot write", place, system_error_code(ENOENT));
  for (const SweepFailure& failure : remove_stale_temporaries(*dir)) {
    say(sweep_warning(*dir, failure));
  }
  // Built with append: GCC 12 at -O3 warns falsely (-Wrestrict) on
  // `"literal" + std::string&&`.
  std::string temp = ".";
  temp.append(place.name()).append(".tmp.").append(unique_suffix());
  write_new_file(*dir, temp, data);
  std::error_code error = dir->replace(temp, place.name());
  if (error) {
    [[maybe_unused]] const std::error_code also = dir->remove(temp);
  } else {
    error = dir->sync();
  }
  if (error) throw os_error("cannot write " + place.shown(), error);
}

void append_record(const HomePath& place, std::string_view record) {
  const std::string shown = place.shown();
  auto dir = open_dir(place.parent());
  if (!dir) throw home_error("cannot append to", place, system_error_code(ENOENT));
  Appendable file = open_for_append(*dir, place);
  const NativeHandle fd = file.fd.get();
  if (auto error = lock_exclusive(fd)) throw os_error("cannot lock " + shown, error);
  Result<FileStatus> status = file_status(fd);
  if (!status) throw os_error("cannot append to " + shown, status.error());
  std::string whole = ends_mid_line(fd, status->size) ? "\n" : "";
  whole.append(record);
  std::error_code placed = position_at_end(fd);
  if (placed) throw os_error("cannot append to " + shown, placed);
  if (auto error = write_all(fd, whole)) {
    // A full disk or a file size limit can stop a write part-way; the
    // file goes back to what it was, so no torn record is left to merge
    // with the next one. Should that fail too, the next record still
    // starts on a line of its own.
    [[maybe_unused]] const std::error_code ignored = truncate_to(fd, status->size);
    throw os_error("cannot append to " + shown, error);
  }
  std::error_code error = sync_data(fd);
  if (!error) error = file.fd.close_now();
  if (!error && file.created) error = dir->sync();
  if (error) throw os_error("cannot append to " + shown, error);
}

bool is_temporary_name(std::string_view name) {
  return name.starts_with('.') &&
         (name.ends_with(".tmp") || name.find(".tmp.") != std::string_view::npos);
}

namespace {

bool is_leftover_name(std::string_view name) {
  return is_temporary_name(name) || name.starts_with(handed_out_prefix);
}

// Whether leftover `name` is stale and could not be removed: the error then.
std::error_code sweep_one(const HomeDir& dir, const std::string& name, std::time_t now,
                          const FaultPlan& faults) {
  Result<std::time_t> changed = dir.modified_time(name);
  // Another writer may have removed it at the same moment.
  if (!changed) return changed.error() == std::errc::no_such_file_or_directory ? std::error_code()
                                                                             : changed.error();
  if (now - *changed <= stale_temporary_age_s) return {};
  std::error_code error = faults.at("remove-temporary");
  if (!error) error = dir.remove(name);
  return error == std::errc::no_such_file_or_directory ? std::error_code() : error;
}

}  // namespace

// Housekeeping never stops the work it runs beside: what cannot be removed
// is reported and left, and looked at again by the next sweep.
std::vector<SweepFailure> remove_stale_temporaries(const HomeDir& dir, const FaultPlan& faults) {
  Result<std::vector<DirEntry>> entries = dir.entries();
  if (!entries) return {{"", entries.error()}};
  const std::time_t now = std::time(nullptr);
  std::vector<SweepFailure> failed;
  for (const DirEntry& entry : *entries) {
    if (entry.kind != EntryKind::regular || !is_leftover_name(entry.name)) continue;
    if (auto error = sweep_one(dir, entry.name, now, faults)) failed.push_back({entry.name, error});
  }
  return failed;
}

std::string sweep_warning(const HomeDir& dir, const SweepFailure& failure) {
  if (failure.name.empty()) {
    return "warning: cannot look for stale temporaries in " + dir.place().shown() + ": " +
           failure.error.message();
  }
  return "warning: cannot remove the stale temporary " + (dir.place() / failure.name).shown() +
         ": " + failure.error.message() + " (it is left there)";
}

std::string unique_suffix() {
  static std::atomic<unsigned long> counter{0};
  return std::to_string(this_process_id()) + "." + std::to_string(counter++);
}

}  // namespace vesk
