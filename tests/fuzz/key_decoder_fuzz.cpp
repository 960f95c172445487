// The terminal key decoder: any bytes, fed in pieces whose lengths the
// input picks, with the ESC timeout between some of them.
#include "fuzz/fuzz_rig.h"
#include "platform/terminal_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  merix::platform::KeyDecoder decoder;
  std::size_t at = 0;
  while (at < size) {
    std::size_t piece = 1 + data[at] % 8;
    bool timeout = (data[at] & 0x80) != 0;
    ++at;
    std::size_t n = piece < size - at ? piece : size - at;
    decoder.Feed(merix::fuzzing::AsText(data + at, n));
    at += n;
    if (timeout) decoder.Flush();
    while (decoder.HasKey()) {
      int key = decoder.TakeKey();
      if (key < 0 || key > 255) __builtin_trap();  // a byte or a scan code
    }
  }
  decoder.Flush();
  while (decoder.HasKey()) (void)decoder.TakeKey();
  if (decoder.Incomplete()) __builtin_trap();  // the timeout settles everything
  return 0;
}
