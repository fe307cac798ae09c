// Copies a raw recording from standard input into FILE and notes, for every read, how
// many samples had arrived and when (monotonic nanoseconds): "SAMPLES NS" lines in
// FILE.times. The earliest of those notes dates the recording's samples.
//   parec ... --raw | timed_capture FILE
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: timed_capture FILE\n");
    return 2;
  }
  FILE* data = std::fopen(argv[1], "wb");
  FILE* times = std::fopen((std::string(argv[1]) + ".times").c_str(), "w");
  if (!data || !times) return 1;
  char buffer[4096];
  unsigned long long bytes = 0;
  ssize_t n;
  while ((n = read(0, buffer, sizeof buffer)) > 0) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now().time_since_epoch()).count();
    bytes += static_cast<unsigned long long>(n);
    std::fwrite(buffer, 1, static_cast<size_t>(n), data);
    std::fprintf(times, "%llu %lld\n", bytes / 4, static_cast<long long>(ns));
  }
  std::fclose(data);
  std::fclose(times);
  return 0;
}
