// Sound straight to a PulseAudio server (or PipeWire's server for the same protocol). The
// stream asks for one whole buffer at a time (its request size is the buffer), so the
// output thread wakes once a buffer; SDL's audio layer on the same server wakes about
// four times a buffer and costs about three times the CPU of this stream.
#include <poll.h>
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "platform/audio/audio_device.h"
#include "platform/audio/server_cycle.h"

namespace spk {

namespace {

// A server that does not finish the handshake within this long is not there (a stopped
// server still accepts the connection).
constexpr auto kConnectLimit = std::chrono::milliseconds(1000);
// A stream that has not asked for sound for this long while the process ran asks the
// server for its timing, and again each time as long as it asks for nothing. A server
// that does not answer for kUnanswered has stopped for good; one that answers that it
// plays while its read position stands still for kStillAnswers answers in a row has lost
// its output. A server stopped for a while and continued, or a slow one, loses nothing.
constexpr pa_usec_t kSilentServer = 500 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kUnanswered = 5 * PA_USEC_PER_SEC;
constexpr int kStillAnswers = 4;
// A watch this much later than set means the process itself was stopped (or not run):
// the server gets its time again.
constexpr pa_usec_t kLateWatch = 100 * PA_USEC_PER_MSEC;
// The stream's timing (how long a buffer waits in the server before it is heard) is asked
// for now and then right after a buffer is written, libpulse interpolating in between:
// at the start, then at twice the interval each time up to kTimingEvery, and at once
// whenever the server starts playing or runs dry. Each answer wakes the output thread
// once; libpulse's automatic updates would wake it twice as often (a timer of their own,
// then the answer) and every 1.5 s.
constexpr pa_usec_t kTimingFirst = 40 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kTimingEvery = 2 * PA_USEC_PER_SEC;

class PulseDevice : public AudioDevice {
 public:
  ~PulseDevice() override { close(); }

  bool open(unsigned rate, unsigned frames, Fill fill, void* self, Granted& granted, std::string& why) override {
    fill_ = fill;
    self_ = self;
    cycle_ = ServerCycle{};
    frames_ = frames;
    loop_ = pa_mainloop_new();
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!loop_ || wake_fd_ < 0) return give_up(why, "cannot start PulseAudio's main loop");
    pa_mainloop_api* api = pa_mainloop_get_api(loop_);
    wake_event_ = api->io_new(api, wake_fd_, PA_IO_EVENT_INPUT, &PulseDevice::woken, this);
    context_ = pa_context_new(api, "speakertest");
    if (!context_) return give_up(why, "cannot create a PulseAudio context");
    pa_context_set_state_callback(context_, &PulseDevice::context_changed, this);
    auto deadline = std::chrono::steady_clock::now() + kConnectLimit;
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        !iterate_until([this] { return context_settled(); }, deadline) ||
        pa_context_get_state(context_) != PA_CONTEXT_READY)
      return give_up(why, failure("cannot reach a PulseAudio server"), !context_settled());
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, rate, 1};
    stream_ = pa_stream_new(context_, "speakertest", &format, nullptr);
    if (!stream_) return give_up(why, failure("cannot create a PulseAudio stream"));
    pa_stream_set_state_callback(stream_, &PulseDevice::stream_changed, this);
    pa_stream_set_write_callback(stream_, &PulseDevice::requested, this);
    pa_stream_set_started_callback(stream_, &PulseDevice::timing_changed, this);
    pa_stream_set_underflow_callback(stream_, &PulseDevice::timing_changed, this);
    const uint32_t bytes = frames * sizeof(float);
    // Two buffers in all from this program to the speaker; the server asks for one at a time.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = 2 * bytes;
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = bytes;
    attr.fragsize = static_cast<uint32_t>(-1);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                PA_STREAM_INTERPOLATE_TIMING);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0 ||
        !iterate_until([this] { return stream_settled(); }, deadline) ||
        pa_stream_get_state(stream_) != PA_STREAM_READY)
      return give_up(why, failure("cannot open a PulseAudio stream"), !stream_settled());
    // The server may have set another request size: that is the buffer it asks for.
    if (const pa_buffer_attr* got = pa_stream_get_buffer_attr(stream_)) {
      unsigned asked = got->minreq / sizeof(float);
      if (asked >= 64 && asked <= 8192) frames_ = asked;
      granted.holds = got->tlength / sizeof(float);
    }
    granted.rate = rate;
    granted.frames = frames_;
    rate_ = rate;
    playing_ = true;
    return true;
  }

  bool tell_stop(Stopped stopped, void* self) override {
    stopped_ = stopped;
    stopped_self_ = self;
    return true;
  }

  void start() override {
    // The loop is not running yet: this thread may still use it.
    if (pa_operation* o = pa_stream_cork(stream_, 0, nullptr, nullptr)) pa_operation_unref(o);
    timing_every_ = kTimingFirst;
    ask_timing();
    watch_due_ = pa_rtclock_now() + kSilentServer;
    watch_ = pa_context_rttime_new(context_, watch_due_, &PulseDevice::watched, this);
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "speaker-audio");
      int ret = 0;
      pa_mainloop_run(loop_, &ret);
    });
  }

  bool playing() const override { return playing_.load(std::memory_order_relaxed); }

  void close() override {
    if (thread_.joinable()) {
      uint64_t one = 1;
      [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
      thread_.join();
    }
    playing_ = false;
    if (stream_) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_set_started_callback(stream_, nullptr, nullptr);
      pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
    if (wake_event_) {
      pa_mainloop_api* api = pa_mainloop_get_api(loop_);
      api->io_free(wake_event_);
      wake_event_ = nullptr;
    }
    if (watch_) {
      pa_mainloop_api* api = pa_mainloop_get_api(loop_);
      api->time_free(watch_);
      watch_ = nullptr;
    }
    if (loop_) {
      pa_mainloop_free(loop_);
      loop_ = nullptr;
    }
    if (wake_fd_ >= 0) {
      ::close(wake_fd_);
      wake_fd_ = -1;
    }
  }

  std::string name() const override { return "PulseAudio"; }
  bool unanswered() const override { return unanswered_; }
  bool queued_ahead(unsigned& samples) const override {
    // Called from fill, on the loop's thread.
    pa_usec_t usec = 0;
    int negative = 0;
    if (!stream_ || pa_stream_get_latency(stream_, &usec, &negative) < 0) return false;
    samples = (negative ? 0 : static_cast<unsigned>(usec * rate_ / PA_USEC_PER_SEC)) + cycle_.beyond_report();
    return true;
  }

 private:
  // A failed open: the reason, whether a server took the connection and did not answer,
  // and everything made so far freed.
  bool give_up(std::string& why, std::string reason, bool unanswered = false) {
    why = std::move(reason);
    unanswered_ = unanswered;
    close();
    return false;
  }

  bool context_settled() const {
    pa_context_state_t s = pa_context_get_state(context_);
    return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
  }
  bool stream_settled() const {
    pa_stream_state_t s = pa_stream_get_state(stream_);
    return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s) || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
  }

  // Runs the loop on this thread until done() or the deadline; false at the deadline.
  template <typename Done>
  bool iterate_until(Done done, std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (pa_mainloop_prepare(loop_, static_cast<int>(left.count())) < 0 || pa_mainloop_poll(loop_) < 0 ||
          pa_mainloop_dispatch(loop_) < 0)
        return false;
    }
    return true;
  }

  std::string failure(const char* what) const {
    int error = context_ ? pa_context_errno(context_) : PA_OK;
    if (error == PA_OK) return std::string(what) + " (no answer within a second)";
    return std::string(what) + ": " + pa_strerror(error);
  }

  static void woken(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* userdata) {
    auto* d = static_cast<PulseDevice*>(userdata);
    uint64_t count = 0;
    [[maybe_unused]] ssize_t n = read(fd, &count, sizeof count);
    pa_mainloop_quit(d->loop_, 0);
  }

  // On the loop's thread: no more sound from this stream.
  void stop_playing() {
    if (!playing_.exchange(false) || !stopped_) return;
    stopped_(stopped_self_);
  }

  // Set again at every request, so it runs only when the server has asked for nothing
  // for kSilentServer: no wake-up of its own while the sound flows.
  void watch_again() {
    if (!watch_) return;
    watch_due_ = pa_rtclock_now() + kSilentServer;
    pa_context_rttime_restart(context_, watch_, watch_due_);
  }

  static void watched(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* d = static_cast<PulseDevice*>(userdata);
    pa_usec_t now = pa_rtclock_now();
    bool late = now > d->watch_due_ + kLateWatch;
    if (!late && d->timing_asked_ == 0) {
      if (pa_operation* o = pa_stream_update_timing_info(d->stream_, &PulseDevice::timing_answered, d)) {
        pa_operation_unref(o);
        d->timing_asked_ = now;
      }
    } else if (!late && now - d->timing_asked_ > kUnanswered) {
      return d->stop_playing();
    }
    d->watch_again();
  }

  static void timing_answered(pa_stream* s, int success, void* userdata) {
    auto* d = static_cast<PulseDevice*>(userdata);
    d->timing_asked_ = 0;
    const pa_timing_info* t = success ? pa_stream_get_timing_info(s) : nullptr;
    if (!t) return;
    d->observe(*t);
    bool still = t->playing && t->read_index == d->last_read_index_;
    d->still_answers_ = still ? d->still_answers_ + 1 : 0;
    d->last_read_index_ = t->read_index;
    if (d->still_answers_ >= kStillAnswers) d->stop_playing();
  }

  // The server is asked for the stream's timing (the answer is not waited for), often
  // until its reports settle what it holds beyond them.
  void ask_timing() {
    if (pa_operation* o = pa_stream_update_timing_info(stream_, &PulseDevice::timing_updated, this))
      pa_operation_unref(o);
    timing_due_ = pa_rtclock_now() + timing_every_;
    timing_every_ = cycle_.settled() ? std::min(2 * timing_every_, kTimingEvery) : kTimingFirst;
  }

  static void timing_updated(pa_stream* s, int success, void* userdata) {
    const pa_timing_info* t = success ? pa_stream_get_timing_info(s) : nullptr;
    if (t) static_cast<PulseDevice*>(userdata)->observe(*t);
  }

  void observe(const pa_timing_info& t) {
    if (t.read_index_corrupt) return;
    cycle_.report(t.sink_usec, t.read_index / static_cast<int64_t>(sizeof(float)), t.playing != 0);
  }

  static void timing_changed(pa_stream*, void* userdata) { static_cast<PulseDevice*>(userdata)->ask_timing(); }

  static void context_changed(pa_context* c, void* userdata) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) static_cast<PulseDevice*>(userdata)->stop_playing();
  }

  static void stream_changed(pa_stream* s, void* userdata) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) static_cast<PulseDevice*>(userdata)->stop_playing();
  }

  // The server wants `bytes` more: handed out a buffer at a time, as a pulling device would.
  static void requested(pa_stream* s, size_t bytes, void* userdata) {
    auto* d = static_cast<PulseDevice*>(userdata);
    d->watch_again();
    d->timing_asked_ = 0;  // the server is there
    const size_t buffer = size_t{d->frames_} * sizeof(float);
    while (bytes >= sizeof(float)) {
      void* data = nullptr;
      size_t n = std::min(bytes, buffer);
      if (pa_stream_begin_write(s, &data, &n) < 0 || !data) return d->stop_playing();
      n -= n % sizeof(float);
      if (n == 0) return;
      d->fill_(d->self_, static_cast<float*>(data), n / sizeof(float));
      if (pa_stream_write(s, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return d->stop_playing();
      bytes -= n;
    }
    if (pa_rtclock_now() >= d->timing_due_) d->ask_timing();
  }

  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_io_event* wake_event_ = nullptr;
  pa_time_event* watch_ = nullptr;
  pa_usec_t watch_due_ = 0;
  pa_usec_t timing_due_ = 0;    // when the stream's timing is asked for again
  pa_usec_t timing_every_ = 0;
  pa_usec_t timing_asked_ = 0;  // when the answer now awaited was asked for (0: none)
  int64_t last_read_index_ = -1;
  ServerCycle cycle_;  // what the server holds beyond its reported latency
  int still_answers_ = 0;
  unsigned rate_ = 0;
  Stopped stopped_ = nullptr;
  void* stopped_self_ = nullptr;
  int wake_fd_ = -1;
  std::thread thread_;
  std::atomic<bool> playing_{false};
  Fill fill_ = nullptr;
  void* self_ = nullptr;
  unsigned frames_ = 0;
  bool unanswered_ = false;
};

}  // namespace

std::unique_ptr<AudioDevice> make_pulse_device() { return std::make_unique<PulseDevice>(); }

}  // namespace spk
