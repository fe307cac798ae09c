// The floor for `speakertest --help`: a program that does nothing, linked with the same
// libraries (PulseAudio's client library, terminfo, the C++ runtime built in).
int main() { return 0; }
