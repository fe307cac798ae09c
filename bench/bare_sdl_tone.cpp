// A bare SDL tone program, the baseline for the audio path's CPU cost: 48 kHz mono float,
// 256 frames, a naive 440 Hz square, for the given seconds.
#include <SDL.h>

#include <cstdlib>

namespace {
unsigned phase = 0;
void callback(void*, Uint8* stream, int len) {
  float* out = reinterpret_cast<float*>(stream);
  for (int i = 0; i < len / 4; ++i) out[i] = (phase++ / 54) % 2 ? 0.25f : -0.25f;
}
}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  if (SDL_Init(SDL_INIT_AUDIO) != 0) return 1;
  SDL_AudioSpec want{}, have{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = 256;
  want.callback = callback;
  SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!dev) return 1;
  SDL_PauseAudioDevice(dev, 0);
  SDL_Delay(static_cast<Uint32>(seconds) * 1000);
  SDL_CloseAudioDevice(dev);
  SDL_Quit();
  return 0;
}
