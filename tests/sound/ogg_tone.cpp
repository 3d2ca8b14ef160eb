/*
 * Synthesises sine tones and encodes them with libvorbis into an Ogg stream held in memory.
 * Samples go to the encoder in blocks, its packets go into the Ogg stream, and finished pages are
 * appended to the result.
 */
#include "ogg_tone.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tone {

// Returns an empty vector if the encoder rejects the rate or channel count.
std::vector<uint8_t> Encode(const std::vector<Part>& parts, double amplitude, int rate, int channels) {
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.6f) != 0) {
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1234);
  auto put = [&](const ogg_page& pg) {
    out.insert(out.end(), pg.header, pg.header + pg.header_len);
    out.insert(out.end(), pg.body, pg.body + pg.body_len);
  };
  // The three header packets are flushed onto pages of their own, so that audio starts on a fresh
  // page, as Ogg Vorbis requires.
  ogg_packet h[3];
  vorbis_analysis_headerout(&vd, &vc, &h[0], &h[1], &h[2]);
  for (auto& p : h) ogg_stream_packetin(&os, &p);
  ogg_page pg;
  while (ogg_stream_flush(&os, &pg)) put(pg);

  // Phase carries over from part to part, so a change of pitch makes no jump in the wave.
  double phase = 0;
  size_t partIndex = 0;
  long leftInPart = parts.empty() ? 0 : std::lround(parts[0].seconds * rate);
  bool eos = false;
  const int block = 1024;
  while (!eos) {
    float** buf = vorbis_analysis_buffer(&vd, block);
    int n = 0;
    while (n < block && partIndex < parts.size()) {
      // A part that rounds to zero samples is skipped here.
      if (leftInPart == 0) {
        if (++partIndex < parts.size()) leftInPart = std::lround(parts[partIndex].seconds * rate);
        continue;
      }
      float v = float(amplitude * std::sin(phase));
      phase += 2 * M_PI * parts[partIndex].hz / rate;
      if (phase > 2 * M_PI) phase -= 2 * M_PI;
      for (int c = 0; c < channels; ++c) buf[c][n] = v;
      ++n;
      --leftInPart;
    }
    // A count of 0 tells the encoder that the input has ended. For 0.3 s at 44100, 13230 samples
    // make 12 full blocks, one of 942, then the 0.
    vorbis_analysis_wrote(&vd, n);
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &pg)) {
          put(pg);
          if (ogg_page_eos(&pg)) eos = true;
        }
      }
    }
    if (n == 0 && !eos) {
      // vorbis_analysis_wrote(0) above marked the end; drain what is left.
      while (ogg_stream_flush(&os, &pg)) {
        put(pg);
        if (ogg_page_eos(&pg)) eos = true;
      }
      eos = true;
    }
  }
  // vi is cleared last because vd refers to it.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

}  // namespace tone
