// A bare SDL tone program, the baseline for the audio path's CPU cost: mono float32, a
// naive 440 Hz square, for the given seconds, at the given rate and buffer (the ones the
// real program was granted).
//   bare_sdl_tone [SECONDS [FRAMES [RATE]]]
#include <SDL.h>

#include <cstdlib>

namespace {
unsigned phase = 0, half_period = 54;
void callback(void*, Uint8* stream, int len) {
  float* out = reinterpret_cast<float*>(stream);
  for (int i = 0; i < len / 4; ++i) out[i] = (phase++ / half_period) % 2 ? 0.25f : -0.25f;
}
}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 20;
  int frames = argc > 2 ? std::atoi(argv[2]) : 256;
  int rate = argc > 3 ? std::atoi(argv[3]) : 48000;
  half_period = static_cast<unsigned>(rate / 880);
  if (SDL_Init(SDL_INIT_AUDIO) != 0) return 1;
  SDL_AudioSpec want{}, have{};
  want.freq = rate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = static_cast<Uint16>(frames);
  want.callback = callback;
  SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!dev) return 1;
  SDL_PauseAudioDevice(dev, 0);
  SDL_Delay(static_cast<Uint32>(seconds * 1000));
  SDL_CloseAudioDevice(dev);
  SDL_Quit();
  return 0;
}
