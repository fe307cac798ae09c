// A bare PulseAudio tone program, the floor for a tone through PulseAudio: the
// asynchronous API on a main loop in the main thread, 48 kHz float32 mono, two buffers
// of FRAMES in all and one buffer a request, a naive 440 Hz square filled in the write
// callback, for the given seconds.
//   bare_pulse_tone [SECONDS [FRAMES [RATE]]]
#include <pulse/pulseaudio.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The phase counts samples across callbacks, so the wave goes on unbroken from one buffer to the
// next.
unsigned phase = 0, half_period = 54;
size_t buffer_bytes = 1920 * sizeof(float);
pa_mainloop* loop = nullptr;

// A request may exceed one buffer, so it is served in chunks: with 1920 frames a buffer is 7680
// bytes, and a request for 15360 takes two writes if the library grants each in full.
void requested(pa_stream* s, size_t bytes, void*) {
  while (bytes >= sizeof(float)) {
    void* data = nullptr;
    size_t n = bytes < buffer_bytes ? bytes : buffer_bytes;
    if (pa_stream_begin_write(s, &data, &n) < 0 || !data) return pa_mainloop_quit(loop, 1);
    // The library may change n to what it can offer; only whole samples are written.
    n -= n % sizeof(float);
    float* out = static_cast<float*>(data);
    for (size_t i = 0; i < n / sizeof(float); ++i) out[i] = (phase++ / half_period) % 2 ? 0.25f : -0.25f;
    if (pa_stream_write(s, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return pa_mainloop_quit(loop, 1);
    bytes -= n;
  }
}

void stream_changed(pa_stream* s, void*) {
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) pa_mainloop_quit(loop, 1);
}

void time_is_up(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*) { pa_mainloop_quit(loop, 0); }

// Runs at every state change, but the stream can only be created once the context is ready.
// userdata points at main's rate, which outlives the loop.
void context_changed(pa_context* c, void* userdata) {
  pa_context_state_t state = pa_context_get_state(c);
  if (!PA_CONTEXT_IS_GOOD(state)) return pa_mainloop_quit(loop, 1);
  if (state != PA_CONTEXT_READY) return;
  unsigned rate = *static_cast<unsigned*>(userdata);
  const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, rate, 1};
  pa_stream* s = pa_stream_new(c, "bare tone", &format, nullptr);
  if (!s) return pa_mainloop_quit(loop, 1);
  pa_stream_set_state_callback(s, stream_changed, nullptr);
  pa_stream_set_write_callback(s, requested, nullptr);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  // At 1920 frames and 48 kHz this asks for 80 ms in all, refilled in steps of 40 ms. Fields set
  // to -1 are left to the server.
  attr.tlength = static_cast<uint32_t>(2 * buffer_bytes);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(buffer_bytes);
  attr.fragsize = static_cast<uint32_t>(-1);
  if (pa_stream_connect_playback(s, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
    pa_mainloop_quit(loop, 1);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 20;
  unsigned frames = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1920;
  unsigned rate = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 48000;
  // Integer division: 48000 / 880 gives 54, so a period is 108 samples and the tone about 444 Hz.
  half_period = rate / 880;
  buffer_bytes = size_t{frames} * sizeof(float);
  loop = pa_mainloop_new();
  pa_mainloop_api* api = pa_mainloop_get_api(loop);
  pa_context* c = pa_context_new(api, "bare tone");
  pa_context_set_state_callback(c, context_changed, &rate);
  if (pa_context_connect(c, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return 1;
  struct timeval end;
  gettimeofday(&end, nullptr);
  // The time runs from here, so connecting counts towards it.
  pa_timeval_add(&end, static_cast<pa_usec_t>(seconds * 1e6));
  api->time_new(api, &end, time_is_up, nullptr);
  // Only the timer quits with 0; a failed context, stream or write leaves 1.
  int ret = 1;
  pa_mainloop_run(loop, &ret);
  // Disconnecting can call context_changed again, which uses the loop, so the loop is freed last.
  pa_context_disconnect(c);
  pa_context_unref(c);
  pa_mainloop_free(loop);
  return ret;
}
