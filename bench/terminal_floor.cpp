// The program's terminal costs against their floors, in interleaved rounds:
// - `--help`: CPU a run against an empty main linked with the same libraries;
// - start-up to the first frame on a pseudo-terminal that answers nothing against the
//   same on one that answers the start-up query (device attributes, as most terminals);
// - key to echo at the fault question (p50, p99, bytes written a key) against a raw-mode
//   echo program on a pseudo-terminal of its own, typed in turns.
// The terminal is TERM=xterm-256color. The sound goes wherever PULSE_SERVER points
// (bench/terminal_floor.sh starts a null sink).
//   terminal_floor SPEAKERTEST RAW_ECHO EMPTY_MAIN [ROUNDS]
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "floor_table.h"
#include "pty_read.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "Wir testen";
constexpr int kHelpRuns = 20;
constexpr int kKeysARound = 200;
constexpr int kStartsARound = 3;

struct Child {
  pid_t pid = -1;
  int master = -1;
  std::string seen;
};

Child spawn(const char* program, const char* arg = nullptr) {
  Child c;
  struct winsize ws{25, 80, 0, 0};
  c.pid = forkpty(&c.master, nullptr, nullptr, &ws);
  if (c.pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    execl(program, program, arg, static_cast<char*>(nullptr));
    _exit(127);
  }
  return c;
}

void end(Child& c) {
  kill(c.pid, SIGTERM);
  while (bench::read_until(c.master, c.seen, "\x01never", c.seen.size(), 0.5)) {
  }
  waitpid(c.pid, nullptr, 0);
  close(c.master);
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Milliseconds from the start to the first frame's title; the terminal answers the
// device-attributes query when `answers`.
double start_up(const char* program, bool answers) {
  auto t0 = Clock::now();
  Child c = spawn(program);
  if (answers && bench::read_until(c.master, c.seen, "\x1b[c", 0, 10)) {
    if (write(c.master, "\x1b[?62;22c", 9) != 9) return -1;
  }
  bool drawn = bench::read_until(c.master, c.seen, kTitle, 0, 10);
  double ms = ms_since(t0);
  end(c);
  return drawn ? ms : -1;
}

// CPU milliseconds a run of `program arg`, output to /dev/null.
double cpu_a_run(const char* program, const char* arg) {
  double total = 0;
  for (int i = 0; i < kHelpRuns; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execl(program, program, arg, static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    struct rusage use{};
    wait4(pid, &status, 0, &use);
    total += static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 +
             static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
  }
  return total / kHelpRuns;
}

struct Echo {
  std::vector<double> latency_us;
  size_t bytes = 0;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// Types kKeysARound letters, each once the last one's echo came; `clear` empties the
// program's line now and then (it holds 255 bytes).
bool type_keys(Child& c, Echo& e, bool clear) {
  for (int i = 0; i < kKeysARound; ++i) {
    char key = static_cast<char>('a' + i % 26);
    size_t from = c.seen.size();
    auto t0 = Clock::now();
    if (write(c.master, &key, 1) != 1 || !bench::read_until(c.master, c.seen, std::string(1, key), from, 5)) return false;
    e.latency_us.push_back(ms_since(t0) * 1000);
    e.bytes += c.seen.size() - from;
    if (clear && i % 50 == 49) {
      if (write(c.master, "\x1b", 1) != 1) return false;
      bench::read_until(c.master, c.seen, "\x1b[?2026l", c.seen.size(), 2);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: terminal_floor SPEAKERTEST RAW_ECHO EMPTY_MAIN [ROUNDS]\n");
    return 2;
  }
  const char* program = argv[1];
  int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  std::vector<double> help, empty, silent, answering;
  for (int r = 0; r < rounds; ++r) {
    help.push_back(cpu_a_run(program, "--help"));
    empty.push_back(cpu_a_run(argv[3], nullptr));
    std::vector<double> s, a;
    for (int i = 0; i < kStartsARound; ++i) {
      s.push_back(start_up(program, false));
      a.push_back(start_up(program, true));
    }
    silent.push_back(bench::spread(s).median);
    answering.push_back(bench::spread(a).median);
    if (silent.back() < 0 || answering.back() < 0) {
      std::fprintf(stderr, "terminal_floor: no first frame\n");
      return 1;
    }
  }
  // The echo: the program at its question, the raw echo beside it, typed in turns.
  Child show = spawn(program);
  Child raw = spawn(argv[2]);
  if (!bench::read_until(show.master, show.seen, "[j/n]", 0, 300) ||
      !bench::read_until(show.master, show.seen, "\x1b[?2026l", show.seen.find("[j/n]"), 5)) {
    std::fprintf(stderr, "terminal_floor: no question\n");
    return 1;
  }
  std::vector<double> p50, p99, raw50, raw99, bytes, raw_bytes;
  for (int r = 0; r < rounds; ++r) {
    Echo e, f;
    if (!type_keys(show, e, true) || !type_keys(raw, f, false)) {
      std::fprintf(stderr, "terminal_floor: a key was not echoed\n");
      return 1;
    }
    p50.push_back(percentile(e.latency_us, 0.5));
    p99.push_back(percentile(e.latency_us, 0.99));
    raw50.push_back(percentile(f.latency_us, 0.5));
    raw99.push_back(percentile(f.latency_us, 0.99));
    bytes.push_back(static_cast<double>(e.bytes) / kKeysARound);
    raw_bytes.push_back(static_cast<double>(f.bytes) / kKeysARound);
  }
  end(show);
  end(raw);
  std::printf("\n%d interleaved rounds; medians (spread)\n", rounds);
  std::printf("| figure | program | floor | ratio | goal |\n|---|---|---|---|---|\n");
  bench::print_row("--help, CPU ms a run (floor: an empty main, same libraries)", help, empty, "%.2f", "");
  bench::print_row("start-up to the first frame, ms: pty that answers nothing (floor: one that answers)", silent,
                   answering, "%.1f", "<= 1.5x");
  bench::print_row("key to echo p50, us (floor: raw echo)", p50, raw50, "%.0f", "<= 1.5x");
  bench::print_row("key to echo p99, us (floor: raw echo)", p99, raw99, "%.0f", "<= 2x");
  bench::print_row("bytes written a key echoed (floor: raw echo)", bytes, raw_bytes, "%.1f", "");
  return 0;
}
