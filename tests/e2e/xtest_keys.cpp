/* Presses keys on an X display through the XTEST extension, as a keyboard would:
 *   xtest_keys [WORD]...
 * Each word: a key symbol (a, Left, F1, Pause, Shift_L, ...) pressed and released, with
 * modifiers before it joined by '+' (ctrl+Left, shift+F1, ctrl+Pause); "down:SYM" and
 * "up:SYM" press or release alone; "hold:SYM:MS" holds it for MS milliseconds (the server
 * repeats it); "sleep:MS" waits. */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static Display* dpy;

static KeyCode code_of(const char* name) {
  KeySym sym = XStringToKeysym(name);
  if (sym == NoSymbol) {
    fprintf(stderr, "xtest_keys: unknown key %s\n", name);
    exit(2);
  }
  KeyCode code = XKeysymToKeycode(dpy, sym);
  if (!code) {
    fprintf(stderr, "xtest_keys: no key code for %s\n", name);
    exit(2);
  }
  return code;
}

static void key(const char* name, Bool down) {
  XTestFakeKeyEvent(dpy, code_of(name), down, CurrentTime);
  XFlush(dpy);
  usleep(20000);
}

static const char* modifier(const char* m) {
  if (!strcmp(m, "ctrl")) return "Control_L";
  if (!strcmp(m, "shift")) return "Shift_L";
  if (!strcmp(m, "alt")) return "Alt_L";
  return NULL;
}

int main(int argc, char** argv) {
  dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "xtest_keys: no display\n");
    return 2;
  }
  XAutoRepeatOn(dpy);
  for (int i = 1; i < argc; ++i) {
    char word[256];
    snprintf(word, sizeof word, "%s", argv[i]);
    if (!strncmp(word, "sleep:", 6)) {
      usleep((useconds_t)atoi(word + 6) * 1000);
    } else if (!strncmp(word, "down:", 5)) {
      key(word + 5, True);
    } else if (!strncmp(word, "up:", 3)) {
      key(word + 3, False);
    } else if (!strncmp(word, "hold:", 5)) {
      char* ms = strrchr(word, ':');
      *ms++ = 0;
      key(word + 5, True);
      usleep((useconds_t)atoi(ms) * 1000);
      key(word + 5, False);
    } else {
      const char* mods[4];
      int n = 0;
      char* part = word;
      char* plus;
      while ((plus = strchr(part, '+')) && n < 4) {
        *plus = 0;
        const char* m = modifier(part);
        if (!m) {
          fprintf(stderr, "xtest_keys: unknown modifier %s\n", part);
          return 2;
        }
        mods[n++] = m;
        part = plus + 1;
      }
      for (int k = 0; k < n; ++k) key(mods[k], True);
      key(part, True);
      key(part, False);
      for (int k = n - 1; k >= 0; --k) key(mods[k], False);
    }
  }
  XCloseDisplay(dpy);
  return 0;
}
