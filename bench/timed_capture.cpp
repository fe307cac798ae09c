// Records a sink's monitor (raw float32 mono, 48 kHz) into FILE and dates its samples by
// the moment the sink plays them: a sink takes its samples some time before it plays
// them (a null sink renders up to its latency ahead), and its monitor has them when it
// takes them. So every read notes the sample count so far and the monotonic time that
// sample is played, from the record stream's latency, which for a monitor is the
// delivery delay less the sink's latency (negative: played after it is read): "SAMPLES
// NS READ_NS HOLES" lines in FILE.times (the count so far, when its last sample is
// played, when it was read, and the samples so far that the server left out, written as
// zeros). Runs until SIGTERM or SIGINT.
//   timed_capture FILE [SOURCE]   (SOURCE: nullsink.monitor; the server PULSE_SERVER names)
#include <pulse/pulseaudio.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

namespace {

struct Capture {
  pa_mainloop* loop = nullptr;
  FILE* data = nullptr;
  FILE* times = nullptr;
  const char* source = "nullsink.monitor";
  unsigned long long samples = 0;
  unsigned long long holes = 0;
};

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void readable(pa_stream* s, size_t, void* userdata) {
  auto* c = static_cast<Capture*>(userdata);
  const void* bytes = nullptr;
  size_t n = 0;
  while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &bytes, &n) == 0 && n > 0) {
    if (bytes) {
      std::fwrite(bytes, 1, n, c->data);
    } else {  // a hole: silence
      for (size_t i = 0; i < n; ++i) std::fputc(0, c->data);
      c->holes += n / sizeof(float);
    }
    c->samples += n / sizeof(float);
    pa_stream_drop(s);
  }
  pa_usec_t usec = 0;
  int negative = 0;
  if (pa_stream_get_latency(s, &usec, &negative) < 0) return;
  long long latency = static_cast<long long>(usec) * 1000 * (negative ? -1 : 1);
  long long read = now_ns();
  std::fprintf(c->times, "%llu %lld %lld %llu\n", c->samples, read - latency, read, c->holes);
}

void stream_changed(pa_stream* s, void* userdata) {
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) pa_mainloop_quit(static_cast<Capture*>(userdata)->loop, 1);
}

void stop(pa_mainloop_api*, pa_signal_event*, int, void* userdata) {
  pa_mainloop_quit(static_cast<Capture*>(userdata)->loop, 0);
}

void context_changed(pa_context* context, void* userdata) {
  auto* c = static_cast<Capture*>(userdata);
  pa_context_state_t state = pa_context_get_state(context);
  if (!PA_CONTEXT_IS_GOOD(state)) pa_mainloop_quit(c->loop, 1);
  if (state != PA_CONTEXT_READY) return;
  const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, 48000, 1};
  pa_stream* s = pa_stream_new(context, "timed_capture", &format, nullptr);
  pa_stream_set_read_callback(s, readable, c);
  pa_stream_set_state_callback(s, stream_changed, c);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  // The program's own buffer (40 ms): a recorder that asks for less lowers the sink's
  // latency under what the program's stream asks for (PulseAudio's null sink then plays
  // SDL's stream 5 ms sooner than it would alone), and on PipeWire sets the quantum of
  // the whole graph (5 ms gave 256-sample cycles, which its server, not run in real time
  // here, missed now and then on a loaded machine: a cycle of zeros in the sink).
  attr.fragsize = 1920 * sizeof(float);
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                              PA_STREAM_AUTO_TIMING_UPDATE);
  if (pa_stream_connect_record(s, c->source, &attr, flags) < 0)
    pa_mainloop_quit(c->loop, 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: timed_capture FILE [SOURCE]\n");
    return 2;
  }
  Capture c;
  if (argc == 3) c.source = argv[2];
  c.data = std::fopen(argv[1], "wb");
  c.times = std::fopen((std::string(argv[1]) + ".times").c_str(), "w");
  if (!c.data || !c.times) return 1;
  c.loop = pa_mainloop_new();
  pa_mainloop_api* api = pa_mainloop_get_api(c.loop);
  pa_signal_init(api);
  pa_signal_new(SIGTERM, stop, &c);
  pa_signal_new(SIGINT, stop, &c);
  pa_context* context = pa_context_new(api, "timed_capture");
  pa_context_set_state_callback(context, context_changed, &c);
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return 1;
  int ret = 1;
  pa_mainloop_run(c.loop, &ret);
  std::fclose(c.data);
  std::fclose(c.times);
  return ret;
}
