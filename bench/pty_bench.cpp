// The real program on a pseudo-terminal: time from start to the first frame, bytes
// written for the whole declined show, and the time from a key arriving to its echo
// being written (p50, p99), typed into the fault question.
// With the simulator given, also the moment each stage first shows on the terminal
// against the simulated trace (both counted from the title's frame).
//   pty_bench SPEAKERTEST [KEYS [SPEAKERTEST_SIM]]
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pty_read.h"

namespace {

using Clock = std::chrono::steady_clock;

int master = -1;
std::string seen;
size_t total_bytes = 0;
Clock::time_point started;

// Texts that mark the stages of the declined path, and when each first showed.
const std::vector<std::string> kMilestones = {
    "Wir testen", "> Tonumfang:", "> Tonumfang: OK", ">> Aufstieg:", ">> Aufstieg: OK", ">>> Abstieg:",
    ">>> Abstieg: OK", ">>>> Belastbarkeit:", ">>>> Belastbarkeit: OK", ">>>>> Schnelle Reaktion:",
    ">>>>> Schnelle Reaktion: OK", "[j/n]", "Testergebnisse"};
double answered = -1;  // when the answer was typed
std::vector<double> shown(kMilestones.size(), -1);

void note_milestones() {
  double now = std::chrono::duration<double>(Clock::now() - started).count();
  for (size_t i = 0; i < kMilestones.size(); ++i)
    if (shown[i] < 0 && seen.find(kMilestones[i]) != std::string::npos) shown[i] = now;
}

// The cycle of the first simulated frame holding each milestone.
std::vector<double> simulated_milestones(const char* sim) {
  std::vector<double> at(kMilestones.size(), -1);
  std::string cmd = std::string(sim) + " --answer n --trace";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return at;
  char line[4096];
  double frame_cycles = 0;
  while (fgets(line, sizeof line, p)) {
    std::string l = line;
    if (l.find(" frame") != std::string::npos && l[0] != '|') frame_cycles = std::atof(l.c_str());
    if (l[0] != '|') continue;
    for (size_t i = 0; i < kMilestones.size(); ++i)
      if (at[i] < 0 && l.find(kMilestones[i]) != std::string::npos) at[i] = frame_cycles / 1193180.0;
  }
  pclose(p);
  return at;
}

// Reads what the program writes until `want` appears after `from`, or the time runs out.
bool read_until(const std::string& want, size_t from, double seconds) {
  return bench::read_until(master, seen, want, from, seconds, [](size_t n) {
    total_bytes += n;
    note_milestones();
  });
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pty_bench SPEAKERTEST [KEYS]\n");
    return 2;
  }
  int keys = argc > 2 ? std::atoi(argv[2]) : 100;
  struct winsize ws{25, 80, 0, 0};
  started = Clock::now();
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    // Silent unless an audio driver is named (then the echo is measured with sound).
    setenv("SDL_AUDIODRIVER", "none-here", 0);
    execl(argv[1], argv[1], static_cast<char*>(nullptr));
    _exit(127);
  }
  // The kitty query gets no answer here; the first frame draws the title.
  if (!read_until("Wir testen", 0, 10)) {
    std::fprintf(stderr, "pty_bench: no first frame\n");
    return 1;
  }
  double first_frame = std::chrono::duration<double>(Clock::now() - started).count();
  if (!read_until("[j/n]", 0, 120)) {
    std::fprintf(stderr, "pty_bench: no question\n");
    return 1;
  }
  std::fprintf(stderr, "pty_bench: question after %.1f s\n", std::chrono::duration<double>(Clock::now() - started).count());
  read_until("\x1b[?2026l", seen.size(), 1);  // the question's frame complete
  std::vector<double> latency;
  for (int i = 0; i < keys; ++i) {
    char c = static_cast<char>('a' + i % 26);
    size_t from = seen.size();
    auto t0 = Clock::now();
    if (write(master, &c, 1) != 1) return 1;
    if (!read_until(std::string(1, c), from, 2)) {
      std::fprintf(stderr, "pty_bench: no echo of key %d\n", i);
      return 1;
    }
    latency.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (i % 70 == 69) {  // keep the line short of the 255-byte limit
      write(master, "\x1b", 1);
      read_until("\x1b[?2026l", seen.size(), 2);
    }
  }
  std::fprintf(stderr, "pty_bench: typed\n");
  write(master, "\x1b", 1);  // Esc alone, then the answer
  usleep(200000);
  write(master, "n\r", 2);
  answered = std::chrono::duration<double>(Clock::now() - started).count();
  if (!read_until("Unbehobene Fehler:", 0, 30)) std::fprintf(stderr, "pty_bench: no report\n");
  read_until("\x1b[?2026l", seen.size(), 2);
  write(master, " ", 1);
  std::fprintf(stderr, "pty_bench: key for the report\n");
  int status = 0;
  waitpid(pid, &status, 0);
  std::fprintf(stderr, "pty_bench: ended\n");
  while (read_until("\x01never", 0, 0.2)) {
  }
  std::printf("start-up to first frame: %.1f ms\n", first_frame * 1000);
  std::printf("key to echo: p50 %.0f us, p99 %.0f us (%d keys)\n", percentile(latency, 0.5),
              percentile(latency, 0.99), keys);
  std::printf("bytes written for the declined show with %d typed keys: %zu\n", keys, total_bytes);
  if (argc > 3) {
    auto sim = simulated_milestones(argv[3]);
    double worst = 0;
    for (size_t i = 1; i < kMilestones.size(); ++i) {
      if (shown[i] < 0 || sim[i] < 0) continue;
      double real = shown[i] - shown[0], want = sim[i] - sim[0];
      // The typed keys before the answer delay everything after the question: the report
      // (after the three seconds of the count) is measured from the answer.
      if (kMilestones[i] == "Testergebnisse") {
        real = shown[i] - answered;
        want = sim[i] - sim[i - 1];
      }
      worst = std::max(worst, std::fabs(real - want));
      std::printf("  %-28s real %8.3f s  simulated %8.3f s  %+7.1f ms\n", kMilestones[i].c_str(), real, want,
                  (real - want) * 1000);
    }
    std::printf("stages against the simulated trace (the report from the answer): worst %.1f ms (a system tick is 54.9 ms)\n",
                worst * 1000);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
