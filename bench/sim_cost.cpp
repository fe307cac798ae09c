// The simulator's cost against its own process start, and the peak memory of its WAV
// rendering against the show's length.
//   sim_cost SPEAKERTEST_SIM [ROUNDS [RUNS]]
// Each round runs the declined show (`--answer n`) and a bare start (`--number 0`) RUNS
// times each, one after the other in turn; the CPU of a run is user + system time of the
// process from wait4, a round's figure the ratio of the two medians. Then the WAV of the
// declined show (48 s) and of the repaired show (106 s), each with its peak resident set:
// streamed, the two are the same.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double kRatioGoal = 2.0;
constexpr double kWavPeakGoalMib = 15.0;

struct Usage {
  double cpu_ms = 0, peak_mib = 0;
};

double ms(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

// Runs the command with its standard output on /dev/null; exits on a failed run.
Usage run(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  struct rusage use{};
  if (failed != 0 || wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "sim_cost: %s failed\n", command[0].c_str());
    std::exit(1);
  }
  return {ms(use.ru_utime) + ms(use.ru_stime), static_cast<double>(use.ru_maxrss) / 1024};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void show_against_start(const std::string& sim, int rounds, int runs) {
  std::vector<double> ratios, shows, starts;
  for (int round = 0; round < rounds; ++round) {
    std::vector<double> show, start;
    for (int i = 0; i < runs; ++i) {
      show.push_back(run({sim, "--answer", "n"}).cpu_ms);
      start.push_back(run({sim, "--number", "0"}).cpu_ms);
    }
    shows.push_back(median(show));
    starts.push_back(median(start));
    ratios.push_back(shows.back() / starts.back());
  }
  auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  double ratio = median(ratios);
  std::printf("simulator, declined show: %.2f ms of CPU against a bare start (--number 0) %.2f ms: %.2fx (%.2f-%.2f, "
              "%d rounds of %d), goal <= %.1fx: %s\n",
              median(shows), median(starts), ratio, *low, *high, rounds, runs, kRatioGoal,
              ratio <= kRatioGoal ? "met" : "NOT met");
}

void wav_peaks(const std::string& sim) {
  char path[] = "/tmp/sim_cost_XXXXXX.wav";
  int fd = mkstemps(path, 4);
  if (fd < 0) {
    std::perror("sim_cost: mkstemps");
    std::exit(1);
  }
  close(fd);
  double declined = run({sim, "--answer", "n", "--wav", path}).peak_mib;
  double repaired = run({sim, "--answer", "j", "--answer", "j", "--wav", path}).peak_mib;
  double start = run({sim, "--number", "0"}).peak_mib;
  unlink(path);
  std::printf("simulator WAV, repaired show (106 s): peak %.2f MiB (declined show, 48 s: %.2f MiB; a bare start "
              "%.2f MiB), goal < %.0f MiB: %s\n",
              repaired, declined, start, kWavPeakGoalMib, repaired < kWavPeakGoalMib ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sim_cost SPEAKERTEST_SIM [ROUNDS [RUNS]]\n");
    return 2;
  }
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  int runs = argc > 3 ? std::atoi(argv[3]) : 20;
  show_against_start(argv[1], std::max(rounds, 1), std::max(runs, 1));
  wav_peaks(argv[1]);
  return 0;
}
