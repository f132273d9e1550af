// The guardian's reading of its link (guard): over a stream, records whose
// frames come several to a read or cut across reads are each taken whole.
// Seen in what it clears up once the suite's end closes without a clean end:
// the home and report files the records name are removed, and its note
// counts them.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "harness/guardian/guardian_link.hpp"
#include "harness/guardian/guardian_posix.hpp"
#include "scratch.hpp"

namespace {

using namespace std::string_literals;

// stderr into a file of the test's own while the guardian writes its note.
class StderrToFile {
 public:
  explicit StderrToFile(const std::filesystem::path& file)
      : saved_(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ok_ = saved_ >= 0 && fd >= 0 && ::dup2(fd, STDERR_FILENO) == STDERR_FILENO;
    if (fd >= 0) ::close(fd);
  }
  ~StderrToFile() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;
  bool ok() const { return ok_; }

 private:
  int saved_;
  bool ok_ = false;
};

// The guardian reads 64 KiB at a time: the whole stream is in the socket
// before it reads, so that the first read ends inside the frame that starts
// just before 64 KiB, and each read holds several frames.
TEST(GuardianReading, FramesCutAcrossReadsAreTakenWhole) {
  test_common::Scratch scratch("guardian-reading");
  const std::filesystem::path home = scratch.path() / "home";
  const std::filesystem::path first = scratch.path() / "report.xml.a1b2c3";
  const std::filesystem::path second = scratch.path() / "report.json.d4e5f6";
  std::filesystem::create_directory(home);
  test_common::write_file(first, "partial");
  test_common::write_file(second, "partial");

  std::string stream = harness::framed("H" + home.string() + "\0HOME\0"s);
  stream += harness::framed("h/nowhere");
  // Settles a home never recorded: it changes nothing, and its length puts
  // the next frame's start 8 bytes before 64 KiB.
  const std::size_t cut_at = (1 << 16) - 8;
  stream += harness::framed("h/" + std::string(cut_at - stream.size() - 4 - 2, 'p'));
  ASSERT_EQ(stream.size(), cut_at);
  stream += harness::framed("F" + first.string());
  stream += harness::framed("g12345");
  stream += harness::framed("F" + second.string());

  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  const ssize_t sent = ::send(sockets[0], stream.data(), stream.size(), MSG_DONTWAIT);
  ::close(sockets[0]);
  ASSERT_EQ(sent, static_cast<ssize_t>(stream.size())) << "the socket took the stream in part";

  const std::filesystem::path note = scratch.path() / "note";
  {
    StderrToFile redirect(note);
    ASSERT_TRUE(redirect.ok());
    harness::guard(sockets[1], [] { return true; });
  }
  ::close(sockets[1]);
  EXPECT_FALSE(std::filesystem::exists(home));
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(second));
  EXPECT_EQ(test_common::read_file(note),
            "warning: the suite ended before its run did; its guardian ended 0 processes, "
            "removed 1 home and 2 temporary report files\n");
}

}  // namespace
