// Runs a program with its standard input switched to non-blocking mode (O_NONBLOCK on
// the open file, as a parent process may leave it):
//   nonblocking_stdin PROGRAM [ARG]...
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: nonblocking_stdin PROGRAM [ARG]...\n");
    return 2;
  }
  int flags = fcntl(0, F_GETFL);
  if (flags < 0 || fcntl(0, F_SETFL, flags | O_NONBLOCK) != 0) {
    std::perror("nonblocking_stdin: fcntl");
    return 2;
  }
  execvp(argv[1], argv + 1);
  std::perror("nonblocking_stdin: exec");
  return 127;
}
