// The real machine's standard streams and printer: closed streams filled before anything
// else opens a file, waits on streams that are not ready, a printer that never answers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/host_console.h"
#include "platform/host/standard_streams.h"

namespace spk {
namespace {

// Puts a descriptor in the place of a standard stream for one test (-1: closes it), and
// the stream back after it.
class StandardStreamAs {
 public:
  StandardStreamAs(int stream, int fd) : stream_(stream), saved_(fcntl(stream, F_DUPFD_CLOEXEC, 3)) {
    if (fd >= 0) dup2(fd, stream);
    else ::close(stream);
  }
  ~StandardStreamAs() {
    dup2(saved_, stream_);
    ::close(saved_);
  }

 private:
  int stream_;
  int saved_;
};

std::string temp_path(const std::string& name) {
  std::string path = testing::TempDir() + "/spk-host-" + std::to_string(getpid()) + "-" + name;
  ::unlink(path.c_str());
  return path;
}

TEST(StandardStreams, AClosedInputIsFilledAndIsInputAtItsEnd) {
  StandardStreamAs closed(0, -1);
  StandardStreams streams;
  EXPECT_TRUE(streams.was_closed(0));
  EXPECT_FALSE(streams.was_closed(1));
  EXPECT_TRUE(streams.input_redirected());
  // What the program opens from now on lands above the standard streams.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_GT(p[0], 2);
  EXPECT_GT(p[1], 2);
  ::close(p[0]);
  ::close(p[1]);
  HostConsole console(streams);
  EXPECT_TRUE(console.input_redirected());
  EXPECT_EQ(console.read_input(), std::nullopt);
}

// The state letter of a thread of this process (R running, S sleeping, ...).
char thread_state(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

TEST(HostConsole, NonBlockingInputWaitsForItsBytes) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  fcntl(p[0], F_SETFL, fcntl(p[0], F_GETFL) | O_NONBLOCK);
  StandardStreamAs pipe_input(0, p[0]);
  ::close(p[0]);
  StandardStreams streams;
  HostConsole console(streams);
  std::atomic<pid_t> reader_tid{0};
  std::atomic<bool> reader_done{false};
  std::vector<std::optional<uint8_t>> got;
  std::thread reader([&] {
    reader_tid = gettid();
    for (int i = 0; i < 3; ++i) got.push_back(console.read_input());
    reader_done = true;
  });
  // The bytes are written only once the reader sleeps: it met the empty pipe first.
  while (!reader_done && (reader_tid == 0 || thread_state(reader_tid) != 'S')) std::this_thread::yield();
  ASSERT_EQ(::write(p[1], "n\r", 2), 2);
  ::close(p[1]);
  reader.join();
  // Read as written; the end only when the writer is gone.
  EXPECT_EQ(got, (std::vector<std::optional<uint8_t>>{'n', '\r', std::nullopt}));
}

TEST(HostConsole, NonBlockingOutputWaitsForRoom) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK);
  // More than the pipe holds: the writer meets a full pipe until the reader drains it.
  std::string sent;
  for (int i = 0; i < 300000; ++i) sent += static_cast<char>('a' + i % 26);
  std::string got;
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(p[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  });
  {
    StandardStreamAs pipe_output(1, p[1]);
    ::close(p[1]);
    StandardStreams streams;
    HostConsole console(streams);
    console.write_output(reinterpret_cast<const uint8_t*>(sent.data()), sent.size());
  }  // standard output back in place: the pipe's last writer is gone, the reader ends
  reader.join();
  ::close(p[0]);
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
}

TEST(HostConsole, PrinterStreams) {
  StandardStreams streams;
  HostConsole none(streams);
  unsetenv("SPEAKERTEST_PRINTER");
  EXPECT_EQ(none.write_printer('a'), 24);  // no printer at all: not ready

  std::string file = temp_path("printer.txt");
  setenv("SPEAKERTEST_PRINTER", file.c_str(), 1);
  {
    HostConsole console(streams);
    EXPECT_EQ(console.write_printer('o'), 0);
    EXPECT_EQ(console.write_printer('k'), 0);
  }
  std::ifstream in(file);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "ok");

  std::string missing = temp_path("no-such-dir") + "/printer";
  setenv("SPEAKERTEST_PRINTER", missing.c_str(), 1);
  HostConsole nowhere(streams);
  EXPECT_EQ(nowhere.write_printer('a'), 68);
  unsetenv("SPEAKERTEST_PRINTER");
  ::unlink(file.c_str());
}

// A FIFO as the printer, named in SPEAKERTEST_PRINTER for one test.
struct FifoPrinter {
  explicit FifoPrinter(const std::string& name) : path(temp_path(name)) {
    made = mkfifo(path.c_str(), 0600) == 0;
    setenv("SPEAKERTEST_PRINTER", path.c_str(), 1);
  }
  ~FifoPrinter() {
    unsetenv("SPEAKERTEST_PRINTER");
    ::unlink(path.c_str());
  }
  std::string path;
  bool made = false;
};

TEST(HostConsole, FifoPrinterThatNobodyReadsIsNotReady) {
  FifoPrinter fifo("printer.fifo");
  ASSERT_TRUE(fifo.made);
  StandardStreams streams;
  HostConsole console(streams);
  EXPECT_EQ(console.write_printer('a'), 24);
}

TEST(HostConsole, FifoPrinterWhoseReaderStopsTakingIsNotReady) {
  FifoPrinter fifo("stalled.fifo");
  ASSERT_TRUE(fifo.made);
  int reader = ::open(fifo.path.c_str(), O_RDONLY | O_NONBLOCK);  // opened, never read
  ASSERT_GE(reader, 0);
  StandardStreams streams;
  HostConsole console(streams);
  long taken = 0;
  int error = 0;
  while ((error = console.write_printer('x')) == 0 && taken < (1 << 24)) ++taken;
  EXPECT_EQ(error, 24);    // the pipe full, nothing taken in time
  EXPECT_GE(taken, 4096);  // a pipe's buffer went in first
  char buf[64];
  EXPECT_EQ(::read(reader, buf, sizeof buf), 64);
  ::close(reader);
}

}  // namespace
}  // namespace spk
