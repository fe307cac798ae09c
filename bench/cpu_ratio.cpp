// CPU of the real program over the whole declined show against a bare SDL tone program
// at the same rate and buffer, in interleaved pairs: the program on a pseudo-terminal (the
// answer "n" typed at the question, a key at the report), then the bare program for the
// same wall time. Both through whatever audio server PULSE_SERVER names (bench/cpu_ratio.sh
// starts a null sink). CPU is user + system time of the whole process (every thread) from
// wait4, peak memory its maximum resident set. Last, one run without an audio device:
// its wake-ups a second (voluntary context switches of all its threads). With `sdl`, each
// pair is a triple: the program once more with its sound through SDL's audio layer
// (SPEAKERTEST_AUDIO=sdl), which shows its own cost on top of that layer.
//   cpu_ratio SPEAKERTEST BARE_SDL_TONE [PAIRS [sdl]]
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pty_read.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double cpu = 0, wall = 0, peak_mib = 0, wakeups = 0;
  bool ok = false;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

Run finish(pid_t pid, Clock::time_point start) {
  Run r;
  int status = 0;
  struct rusage use{};
  if (wait4(pid, &status, 0, &use) != pid) return r;
  r.wall = std::chrono::duration<double>(Clock::now() - start).count();
  r.cpu = seconds(use.ru_utime) + seconds(use.ru_stime);
  r.peak_mib = static_cast<double>(use.ru_maxrss) / 1024;
  r.wakeups = static_cast<double>(use.ru_nvcsw);  // every thread's voluntary waits that ended
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// CPU of each thread of the process so far, by thread name, in seconds.
std::string thread_cpu(pid_t pid) {
  std::string out;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  FILE* ls = popen(("ls " + dir).c_str(), "r");
  if (!ls) return out;
  char tid[32];
  long tick = sysconf(_SC_CLK_TCK);
  while (fscanf(ls, "%31s", tid) == 1) {
    FILE* f = fopen((dir + "/" + tid + "/stat").c_str(), "r");
    if (!f) continue;
    char buf[1024] = {0};
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    std::string st(buf, n);
    size_t open = st.find('('), shut = st.rfind(')');
    if (open == std::string::npos || shut == std::string::npos) continue;
    std::string name = st.substr(open + 1, shut - open - 1);
    unsigned long utime = 0, stime = 0;
    // Fields after the name: state, then 10 more before utime and stime.
    std::sscanf(st.c_str() + shut + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    char line[128];
    std::snprintf(line, sizeof line, " %s %.2f", name.c_str(), static_cast<double>(utime + stime) / static_cast<double>(tick));
    out += line;
  }
  pclose(ls);
  return out;
}

std::string last_threads;

Run run_program(const char* program, const char* audio_driver, bool through_sdl = false) {
  struct winsize ws{25, 80, 0, 0};
  int master = -1;
  auto start = Clock::now();
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    setenv("SDL_AUDIODRIVER", audio_driver, 1);
    if (through_sdl) setenv("SPEAKERTEST_AUDIO", "sdl", 1);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  bool driven = bench::read_until(master, seen, "[j/n]", 0, 300) && bench::read_until(master, seen, "\x1b[?2026l", seen.find("[j/n]"), 5);
  if (driven) driven = write(master, "n\r", 2) == 2;
  size_t from = seen.size();
  if (driven) driven = bench::read_until(master, seen, "Unbehobene Fehler:", from, 60) &&
                       bench::read_until(master, seen, "\x1b[?2026l", seen.find("Unbehobene Fehler:", from), 5);
  last_threads = thread_cpu(pid);
  if (driven) driven = write(master, " ", 1) == 1;
  if (!driven) {
    std::fprintf(stderr, "cpu_ratio: the show did not reach its end\n");
    kill(pid, SIGTERM);
  }
  while (bench::read_until(master, seen, "\x01never", seen.size(), 30)) {
  }
  Run r = finish(pid, start);
  close(master);
  r.ok = r.ok && driven;
  return r;
}

Run run_bare(const char* bare, double wall, unsigned frames, unsigned rate) {
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::string s = std::to_string(wall), f = std::to_string(frames), r = std::to_string(rate);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    execl(bare, bare, s.c_str(), f.c_str(), r.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return finish(pid, start);
}

// The rate and buffer the program is granted: its --audio-check line.
bool granted(const char* program, unsigned& rate, unsigned& frames) {
  std::string cmd = std::string("SDL_AUDIODRIVER=pulseaudio ") + program + " --audio-check";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char line[512] = {0};
  bool ok = fgets(line, sizeof line, p) != nullptr;
  pclose(p);
  // "audio output: NAME, RATE Hz, float32 mono, FRAMES frames a buffer"
  const char* granted = std::strchr(line, ',');
  return ok && granted && std::sscanf(granted, ", %u Hz, float32 mono, %u frames", &rate, &frames) == 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: cpu_ratio SPEAKERTEST BARE_SDL_TONE [PAIRS]\n");
    return 2;
  }
  int pairs = argc > 3 ? std::atoi(argv[3]) : 5;
  bool also_sdl = argc > 4 && std::strcmp(argv[4], "sdl") == 0;
  unsigned rate = 0, frames = 0;
  if (!granted(argv[1], rate, frames)) {
    std::fprintf(stderr, "cpu_ratio: the program gets no audio output here\n");
    return 1;
  }
  std::vector<double> ratios, sdl_ratios;
  double peak_program = 0, peak_bare = 0;
  for (int i = 0; i < pairs; ++i) {
    Run p = run_program(argv[1], "pulseaudio");
    if (!p.ok) return 1;
    Run b = run_bare(argv[2], p.wall, frames, rate);
    if (!b.ok) {
      std::fprintf(stderr, "cpu_ratio: the bare program failed\n");
      return 1;
    }
    double ratio = (p.cpu / p.wall) / (b.cpu / b.wall);
    ratios.push_back(ratio);
    peak_program = std::max(peak_program, p.peak_mib);
    peak_bare = std::max(peak_bare, b.peak_mib);
    std::printf("pair %d: program %.3f s CPU in %.1f s (%.2f %%), bare %.3f s in %.1f s (%.2f %%): %.3f\n", i + 1, p.cpu,
                p.wall, 100 * p.cpu / p.wall, b.cpu, b.wall, 100 * b.cpu / b.wall, ratio);
    std::printf("  the program's threads at the report, s:%s\n", last_threads.c_str());
    if (also_sdl) {
      Run q = run_program(argv[1], "pulseaudio", true);
      if (!q.ok) return 1;
      double sdl_ratio = (q.cpu / q.wall) / (b.cpu / b.wall);
      sdl_ratios.push_back(sdl_ratio);
      std::printf("  through SDL's audio layer: program %.3f s CPU in %.1f s (%.2f %%): %.3f\n", q.cpu, q.wall,
                  100 * q.cpu / q.wall, sdl_ratio);
      std::printf("  its threads at the report, s:%s\n", last_threads.c_str());
    }
    std::fflush(stdout);
  }
  std::vector<double> sorted = ratios;
  std::sort(sorted.begin(), sorted.end());
  std::printf("CPU over the declined show against a bare SDL tone program (%u Hz, %u frames a buffer): median %.3f, "
              "%.3f to %.3f over %d interleaved pairs (goal <= 1.05)\n",
              rate, frames, sorted[sorted.size() / 2], sorted.front(), sorted.back(), pairs);
  if (also_sdl) {
    std::sort(sdl_ratios.begin(), sdl_ratios.end());
    std::printf("the same with the program's sound through SDL's audio layer: median %.3f, %.3f to %.3f\n",
                sdl_ratios[sdl_ratios.size() / 2], sdl_ratios.front(), sdl_ratios.back());
  }
  std::printf("peak RSS: program %.1f MiB, bare %.1f MiB, %.2f MiB more (goal <= 1.5)\n", peak_program, peak_bare,
              peak_program - peak_bare);
  // Without an audio device the program's own timer keeps the clock.
  Run silent = run_program(argv[1], "none-here");
  if (!silent.ok) return 1;
  std::printf("silent run (no audio device): %.2f %% of one core, %.0f wake-ups a second over the declined show\n",
              100 * silent.cpu / silent.wall, silent.wakeups / silent.wall);
  return 0;
}
