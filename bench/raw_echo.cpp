// The floor for a key's echo: a program that puts its terminal in raw mode and writes
// back every byte it reads, as it reads it.
#include <termios.h>
#include <unistd.h>

int main() {
  struct termios t;
  if (tcgetattr(0, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(0, TCSANOW, &t);
  }
  char buf[256];
  for (ssize_t n; (n = read(0, buf, sizeof buf)) > 0;)
    if (write(1, buf, static_cast<size_t>(n)) != n) return 1;
  return 0;
}
