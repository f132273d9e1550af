/*
 * Prepares what CreateProcessW needs to start a child with chosen standard handles, environment
 * and inheritance. Handles are made inheritable, then named in an InheritedHandles list, and
 * startup_info puts both into one structure. That structure only borrows the list, so the
 * InheritedHandles object must outlive the start of the child.
 */
#include "process/inherit_windows.hpp"

#include "process/system_windows.hpp"

namespace process {

SECURITY_ATTRIBUTES inheritable_attributes() {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.bInheritHandle = TRUE;
  return attributes;
}

// Each entry ends in a null and one more ends the block: A=1 and B=2 give A=1, null, B=2, null,
// null.
std::wstring environment_block(const std::vector<std::string>& entries) {
  std::wstring block;
  for (const std::string& entry : entries) {
    block += to_wide(entry);
    block.push_back(L'\0');
  }
  // An empty block still needs its two terminating characters.
  if (entries.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

UniqueHandle inheritable_null() {
  SECURITY_ATTRIBUTES attributes = inheritable_attributes();
  UniqueHandle null(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_EXISTING, 0,
                                  nullptr));
  if (!null) throw_last_error("failed to open NUL");
  return null;
}

UniqueHandle inheritable_standard_handle(DWORD which) {
  const HANDLE own = ::GetStdHandle(which);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return inheritable_null();
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    throw_last_error("failed to pass on a standard handle");
  }
  return UniqueHandle(copy);
}

InheritedHandles::InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
  // The first call has no buffer and is expected to fail; it only reports the size to allocate.
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  storage_.resize(size);
  list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
    throw_last_error("failed to make a thread attribute list");
  }
  // The list stores a pointer to this array rather than a copy, so handles_ must live as long as
  // the list.
  if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
    // No destructor runs when the constructor throws, so the list is deleted here, after saving
    // the error code that the deletion could overwrite.
    const DWORD error = ::GetLastError();
    ::DeleteProcThreadAttributeList(list_);
    throw_windows_error(error, "failed to set the handles a child inherits");
  }
}

InheritedHandles::~InheritedHandles() { ::DeleteProcThreadAttributeList(list_); }

STARTUPINFOEXW startup_info(HANDLE in, HANDLE out, HANDLE err, const InheritedHandles& inherited) {
  STARTUPINFOEXW startup{};
  // This must be the size of the extended structure, not of the STARTUPINFOW inside it.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in;
  startup.StartupInfo.hStdOutput = out;
  startup.StartupInfo.hStdError = err;
  startup.lpAttributeList = inherited.get();
  return startup;
}

}  // namespace process
