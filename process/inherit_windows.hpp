#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "process/unique_handle_windows.hpp"

namespace process {

// What a process started on Windows inherits, and nothing more: the list of
// handles that alone pass to it, the inheritable handles on that list and
// the environment it is given.

/// Security attributes that make the handle they create inheritable.
SECURITY_ATTRIBUTES inheritable_attributes();

/// `entries` (NAME=value, UTF-8) as the block CreateProcessW takes with
/// CREATE_UNICODE_ENVIRONMENT.
std::wstring environment_block(const std::vector<std::string>& entries);

/// NUL, opened for reading and writing and inheritable. Throws
/// std::system_error when it cannot be opened.
UniqueHandle inheritable_null();

/// An inheritable copy of this process's standard handle `which`
/// (STD_ERROR_HANDLE, say); NUL when this process has none. Throws
/// std::system_error.
UniqueHandle inheritable_standard_handle(DWORD which);

/// The attribute list (PROC_THREAD_ATTRIBUTE_HANDLE_LIST) that makes a
/// child inherit exactly `handles`, whatever else of this process is
/// inheritable; for STARTUPINFOEXW::lpAttributeList, with
/// EXTENDED_STARTUPINFO_PRESENT. Throws std::system_error when it cannot
/// be made.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles);
  ~InheritedHandles();
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

/// What CreateProcessW, with EXTENDED_STARTUPINFO_PRESENT, is given to start
/// a child whose standard handles are `in`, `out` and `err` and which
/// inherits what `inherited` lists; valid while `inherited` lives.
STARTUPINFOEXW startup_info(HANDLE in, HANDLE out, HANDLE err, const InheritedHandles& inherited);

}  // namespace process
