// Ending what a claim covers when the system refuses descriptors: a look
// that could not read /proc is never taken for a look that found nothing.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <vector>

#include "process/child.hpp"
#include "process/descendants.hpp"
#include "tests/common/own_environment.hpp"
#include "linux_units.hpp"

namespace {

using namespace std::chrono_literals;

// Every descriptor this process may open is taken until the object goes.
class NoDescriptorLeft {
 public:
  NoDescriptorLeft() {
    if (::getrlimit(RLIMIT_NOFILE, &previous_) != 0)
      throw std::system_error(errno, std::system_category());
    rlimit small = previous_;
    small.rlim_cur = 64;
    if (::setrlimit(RLIMIT_NOFILE, &small) != 0)
      throw std::system_error(errno, std::system_category());
    for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) taken_.emplace_back(fd);
    error_ = errno;
  }
  ~NoDescriptorLeft() {
    taken_.clear();
    ::setrlimit(RLIMIT_NOFILE, &previous_);
  }
  NoDescriptorLeft(const NoDescriptorLeft&) = delete;
  NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;

  // Why the last descriptor was refused.
  int error() const { return error_; }

 private:
  rlimit previous_{};
  std::vector<process::UniqueFd> taken_;
  int error_ = 0;
};

TEST(EndClaimed, ALookWithoutDescriptorsSaysWhatItCouldNotSee) {
  if constexpr (!test_common::linux_units) GTEST_SKIP() << test_common::needs_linux_units;
  process::SpawnRequest request;
  request.environment = test_common::own_environment();
  request.program = "/bin/sleep";
  request.args = {"300"};
  request.stdin_mode = request.stdout_mode = request.stderr_mode = process::Stdio::null;
  process::Child child = process::Child::spawn(request);

  process::Claim everything;
  everything.everything = true;
  process::EndReport report;
  int refused = 0;
  {
    const NoDescriptorLeft pressure;
    refused = pressure.error();
    report = process::end_claimed(everything, 200ms);
  }
  EXPECT_EQ(refused, EMFILE);
  EXPECT_EQ(report.unseen, std::system_category().message(EMFILE));
  EXPECT_TRUE(report.running.empty());
  EXPECT_FALSE(child.try_wait().has_value()) << "what the look could not see still runs";
}

}  // namespace
