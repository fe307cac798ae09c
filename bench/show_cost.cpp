// What the whole declined show costs against bare tone programs at the same rate and
// buffer, in interleaved rounds: the program on a pseudo-terminal (the answer "n" typed at
// the question, a key at the report), then a bare PulseAudio tone program (the floor for
// a tone through PulseAudio) and a bare SDL one, each for the program's wall time. All
// through whatever audio server PULSE_SERVER names (bench/show_cost.sh starts a null
// sink). Per run, from the kernel: CPU (user + system time of every thread, from wait4),
// wake-ups (voluntary and involuntary context switches of every thread), peak resident
// memory, and the shared objects mapped (/proc/PID/maps, the program's at the report, a
// bare program's halfway through). The program's threads are broken down at the report
// from /proc/PID/task. With SPK_SERVER_PID, the audio server's CPU during each run too.
// With `sdl`, each round runs the program once more with its sound through SDL's layer;
// with the path of another build of it (the one before a change), each round runs that
// build too, right after the program, and its rows follow against the same floor.
//   show_cost SPEAKERTEST BARE_PULSE_TONE BARE_SDL_TONE [ROUNDS [sdl | OTHER_SPEAKERTEST]]
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "floor_table.h"
#include "pty_read.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double cpu = 0, wall = 0, peak_mib = 0, wakeups = 0, voluntary = 0, server_cpu = 0;
  double shared_objects = 0;
  std::string threads;  // the program's threads at the report
  bool ok = false;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

std::string read_file(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// utime + stime in seconds from a stat file: /proc/PID/stat for a process (all its
// threads), /proc/PID/task/TID/stat for one thread.
double stat_cpu(const std::string& path) {
  std::string st = read_file(path);
  size_t shut = st.rfind(')');
  if (shut == std::string::npos) return 0;
  unsigned long utime = 0, stime = 0;
  std::sscanf(st.c_str() + shut + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t server_pid() {
  const char* p = std::getenv("SPK_SERVER_PID");
  return p ? static_cast<pid_t>(std::atoi(p)) : 0;
}

double server_cpu() { return server_pid() > 0 ? stat_cpu("/proc/" + std::to_string(server_pid()) + "/stat") : 0; }

// The distinct shared objects in the process's address space.
double shared_objects(pid_t pid) {
  std::istringstream maps(read_file("/proc/" + std::to_string(pid) + "/maps"));
  std::set<std::string> seen;
  std::string line;
  while (std::getline(maps, line)) {
    size_t slash = line.find('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) seen.insert(line.substr(slash));
  }
  return static_cast<double>(seen.size());
}

long status_field(const std::string& status, const char* name) {
  size_t at = status.find(name);
  return at == std::string::npos ? 0 : std::atol(status.c_str() + at + std::strlen(name));
}

// Each thread's name, CPU seconds and wake-ups so far.
std::string thread_breakdown(pid_t pid) {
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  std::string out;
  FILE* ls = popen(("ls " + dir).c_str(), "r");
  if (!ls) return out;
  char tid[32];
  while (fscanf(ls, "%31s", tid) == 1) {
    std::string task = dir + "/" + tid;
    std::string status = read_file(task + "/status");
    std::string name = read_file(task + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    long wakeups = status_field(status, "\nvoluntary_ctxt_switches:") + status_field(status, "nonvoluntary_ctxt_switches:");
    // The time on the CPU to the nanosecond where the kernel keeps it (schedstat), else in
    // clock ticks.
    double run = 0;
    if (std::sscanf(read_file(task + "/schedstat").c_str(), "%lf", &run) == 1)
      run /= 1e9;
    else
      run = stat_cpu(task + "/stat");
    char line[160];
    std::snprintf(line, sizeof line, " %s %.4f s %ld wake-ups;", name.c_str(), run, wakeups);
    out += line;
  }
  pclose(ls);
  return out;
}

void finish(pid_t pid, Clock::time_point start, double server_before, Run& r) {
  int status = 0;
  struct rusage use{};
  if (wait4(pid, &status, 0, &use) != pid) return;
  r.wall = std::chrono::duration<double>(Clock::now() - start).count();
  r.cpu = seconds(use.ru_utime) + seconds(use.ru_stime);
  r.peak_mib = static_cast<double>(use.ru_maxrss) / 1024;
  r.wakeups = static_cast<double>(use.ru_nvcsw + use.ru_nivcsw);
  r.voluntary = static_cast<double>(use.ru_nvcsw);  // the waits that ended, without preemption
  r.server_cpu = server_cpu() - server_before;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Run run_program(const char* program, bool through_sdl) {
  struct winsize ws{25, 80, 0, 0};
  int master = -1;
  Run r;
  double server_before = server_cpu();
  auto start = Clock::now();
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    if (through_sdl) setenv("SPEAKERTEST_AUDIO", "sdl", 1);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  bool driven = bench::read_until(master, seen, "[j/n]", 0, 300) &&
                bench::read_until(master, seen, "\x1b[?2026l", seen.find("[j/n]"), 5);
  if (driven) driven = write(master, "n\r", 2) == 2;
  size_t from = seen.size();
  if (driven)
    driven = bench::read_until(master, seen, "Unbehobene Fehler:", from, 60) &&
             bench::read_until(master, seen, "\x1b[?2026l", seen.find("Unbehobene Fehler:", from), 5);
  r.threads = thread_breakdown(pid);
  r.shared_objects = shared_objects(pid);
  if (driven) driven = write(master, " ", 1) == 1;
  if (!driven) {
    std::fprintf(stderr, "show_cost: the show did not reach its end\n");
    kill(pid, SIGTERM);
  }
  while (bench::read_until(master, seen, "\x01never", seen.size(), 30)) {
  }
  finish(pid, start, server_before, r);
  close(master);
  r.ok = r.ok && driven;
  return r;
}

Run run_bare(const char* bare, double wall, unsigned frames, unsigned rate) {
  Run r;
  double server_before = server_cpu();
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::string s = std::to_string(wall), f = std::to_string(frames), n = std::to_string(rate);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    execl(bare, bare, s.c_str(), f.c_str(), n.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(wall / 2));
  r.shared_objects = shared_objects(pid);
  finish(pid, start, server_before, r);
  return r;
}

// The rate and buffer the program is granted: its --audio-check line.
bool granted(const char* program, unsigned& rate, unsigned& frames) {
  FILE* p = popen((std::string(program) + " --audio-check").c_str(), "r");
  if (!p) return false;
  char line[512] = {0};
  bool ok = fgets(line, sizeof line, p) != nullptr;
  pclose(p);
  // "audio output: NAME, RATE Hz, float32 mono, FRAMES frames a buffer"
  const char* rest = std::strchr(line, ',');
  return ok && rest && std::sscanf(rest, ", %u Hz, float32 mono, %u frames", &rate, &frames) == 2;
}

struct Figures {
  std::vector<double> cpu, wakeups, voluntary, peak, objects, server;
  void add(const Run& r) {
    cpu.push_back(r.cpu);
    wakeups.push_back(r.wakeups / r.wall);
    voluntary.push_back(r.voluntary / r.wall);
    peak.push_back(r.peak_mib);
    objects.push_back(r.shared_objects);
    server.push_back(r.server_cpu);
  }
};

// A bare program's CPU scaled to the program's wall time of the same round.
std::vector<double> cpu_over(const std::vector<Run>& bare, const std::vector<Run>& program) {
  std::vector<double> out;
  for (size_t i = 0; i < bare.size(); ++i) out.push_back(bare[i].cpu / bare[i].wall * program[i].wall);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: show_cost SPEAKERTEST BARE_PULSE_TONE BARE_SDL_TONE [ROUNDS [sdl | OTHER_SPEAKERTEST]]\n");
    return 2;
  }
  int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  bool also_sdl = argc > 5 && std::strcmp(argv[5], "sdl") == 0;
  const char* other = argc > 5 && !also_sdl ? argv[5] : nullptr;
  unsigned rate = 0, frames = 0;
  if (!granted(argv[1], rate, frames)) {
    std::fprintf(stderr, "show_cost: the program gets no audio output here\n");
    return 1;
  }
  std::vector<Run> program, pulse, sdl, program_sdl, others;
  for (int i = 0; i < rounds; ++i) {
    Run p = run_program(argv[1], false);
    if (!p.ok) return 1;
    if (other) {
      Run o = run_program(other, false);
      if (!o.ok) return 1;
      others.push_back(o);
      std::printf("round %d: the other build %.3f s CPU in %.1f s, %.1f wake-ups/s\n  its threads at the report:%s\n",
                  i + 1, o.cpu, o.wall, o.wakeups / o.wall, o.threads.c_str());
    }
    Run b = run_bare(argv[2], p.wall, frames, rate);
    Run s = run_bare(argv[3], p.wall, frames, rate);
    if (!b.ok || !s.ok) {
      std::fprintf(stderr, "show_cost: a bare program failed\n");
      return 1;
    }
    program.push_back(p);
    pulse.push_back(b);
    sdl.push_back(s);
    std::printf("round %d: program %.3f s CPU in %.1f s, %.1f wake-ups/s; bare PulseAudio %.3f s in %.1f s, %.1f/s; "
                "bare SDL %.3f s, %.1f/s\n  the program's threads at the report:%s\n",
                i + 1, p.cpu, p.wall, p.wakeups / p.wall, b.cpu, b.wall, b.wakeups / b.wall, s.cpu, s.wakeups / s.wall,
                p.threads.c_str());
    if (also_sdl) {
      Run q = run_program(argv[1], true);
      if (!q.ok) return 1;
      program_sdl.push_back(q);
      std::printf("  through SDL's layer: %.3f s CPU in %.1f s, %.1f wake-ups/s\n", q.cpu, q.wall, q.wakeups / q.wall);
    }
    std::fflush(stdout);
  }
  Figures f, fb, fs, fq, fo;
  for (const Run& r : program) f.add(r);
  for (const Run& r : pulse) fb.add(r);
  for (const Run& r : sdl) fs.add(r);
  for (const Run& r : program_sdl) fq.add(r);
  for (const Run& r : others) fo.add(r);
  std::printf("\n%u Hz, %u frames a buffer, %d interleaved rounds; medians (spread)\n", rate, frames, rounds);
  std::printf("| figure | program | floor | ratio | goal |\n|---|---|---|---|---|\n");
  bench::print_row("CPU over the declined show, s (floor: bare PulseAudio)", f.cpu, cpu_over(pulse, program), "%.3f",
                   "<= 1.10x");
  bench::print_row("CPU over the declined show, s (against the bare SDL program)", f.cpu, cpu_over(sdl, program),
                   "%.3f", "");
  if (also_sdl)
    bench::print_row("CPU, the program through SDL's layer, s (floor: bare SDL)", fq.cpu, cpu_over(sdl, program_sdl),
                     "%.3f", "");
  bench::print_row("the audio server's CPU during the run, s (floor: bare PulseAudio)", f.server, fb.server, "%.2f", "");
  bench::print_row("wake-ups a second, all threads (floor: bare PulseAudio)", f.wakeups, fb.wakeups, "%.1f", "<= 1.2x");
  bench::print_row("of them voluntary (the waits that ended; the rest preemption by the machine's load)", f.voluntary,
                   fb.voluntary, "%.1f", "");
  bench::print_row("peak RSS, MiB (floor: bare PulseAudio)", f.peak, fb.peak, "%.2f", "<= +1 MiB", true);
  bench::print_row("shared objects mapped (floor: bare PulseAudio)", f.objects, fb.objects, "%.0f", "", true);
  bench::print_row("shared objects mapped (against the bare SDL program)", f.objects, fs.objects, "%.0f", "", true);
  if (other) {
    std::printf("\nthe other build (%s), the same rounds:\n| figure | other build | floor | ratio | goal |\n"
                "|---|---|---|---|---|\n", other);
    bench::print_row("CPU over the declined show, s (floor: bare PulseAudio)", fo.cpu, cpu_over(pulse, others), "%.3f",
                     "<= 1.10x");
    bench::print_row("wake-ups a second, all threads (floor: bare PulseAudio)", fo.wakeups, fb.wakeups, "%.1f",
                     "<= 1.2x");
    bench::print_row("of them voluntary", fo.voluntary, fb.voluntary, "%.1f", "");
    bench::print_row("peak RSS, MiB (floor: bare PulseAudio)", fo.peak, fb.peak, "%.2f", "<= +1 MiB", true);
    bench::print_row("CPU, the program against the other build", f.cpu, fo.cpu, "%.3f", "");
    bench::print_row("wake-ups a second, the program against the other build", f.wakeups, fo.wakeups, "%.1f", "");
  }
  return 0;
}
