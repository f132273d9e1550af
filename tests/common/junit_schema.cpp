/*
 * Validates a document by writing it to a temporary file, running xmllint on it through the shell
 * and reading its messages back from a log.
 */
#include "junit_schema.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "scratch.hpp"

namespace test_common {

JunitValidation validate_junit(const std::string& document) {
  // The process id separates test processes running at once, the atomic counter calls within one:
  // process 71 starts with junit_71_1.
  static std::atomic<int> serial{0};
  const auto base = std::filesystem::temp_directory_path() /
                    ("junit_" + std::to_string(::getpid()) + '_' + std::to_string(++serial));
  const auto xml = base.string() + ".xml";
  const auto log = base.string() + ".log";
  std::ofstream(xml, std::ios::binary) << document;
  // Paths are the build's own and a temporary name of ours: nothing to quote.
  const std::string command = std::string("'") + NATIVE_VESK_XMLLINT + "' --noout --schema '" +
                              NATIVE_VESK_JUNIT_XSD + "' '" + xml + "' 2>'" + log + "'";
  const int status = std::system(command.c_str());
  JunitValidation result{status == 0, read_file(log)};
  std::filesystem::remove(xml);
  std::filesystem::remove(log);
  // xmllint also writes a line to stderr when a document validates.
  if (result.valid) result.messages.clear();
  return result;
}

}  // namespace test_common
