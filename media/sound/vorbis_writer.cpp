/*
 * Encodes PCM as an Ogg Vorbis stream in memory with libvorbis. The three header packets go out
 * first, then the audio is fed in blocks, and after each one the finished packets are drained into
 * pages appended to the result. A failed setup ends the process.
 */
#include "sound/vorbis_writer.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace media {
namespace sound {

Bytes EncodeVorbis(const Pcm& pcm, float quality, uint32_t serial) {
  const int channels = int(pcm.ch.size());
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (channels < 1 || vorbis_encode_init_vbr(&vi, channels, kRate, quality) != 0) {
    std::fprintf(stderr, "vorbis: cannot set up %d channels at quality %.2f\n", channels, quality);
    std::exit(1);
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, int(serial));

  Bytes out;
  auto put = [&out](const ogg_page& pg) {
    out.insert(out.end(), pg.header, pg.header + pg.header_len);
    out.insert(out.end(), pg.body, pg.body + pg.body_len);
  };
  ogg_packet h[3];
  vorbis_analysis_headerout(&vd, &vc, &h[0], &h[1], &h[2]);
  // The flush that follows closes the header pages, so audio starts on a fresh page as the format
  // requires.
  for (ogg_packet& p : h) ogg_stream_packetin(&os, &p);
  ogg_page pg;
  while (ogg_stream_flush(&os, &pg)) put(pg);

  // One block of input may yield no packet or several, so this runs until the encoder needs more
  // samples.
  auto drain = [&] {
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &pg)) put(pg);
      }
    }
  };
  const size_t frames = pcm.Frames();
  const size_t block = 4096;
  for (size_t at = 0; at < frames; at += block) {
    const int n = int(std::min(block, frames - at));
    float** buf = vorbis_analysis_buffer(&vd, n);
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < n; ++i) buf[c][i] = std::clamp(pcm.ch[c][at + i], -1.0f, 1.0f);
    vorbis_analysis_wrote(&vd, n);
    drain();
  }
  // Zero frames marks the end of the stream; the last drain then collects what the encoder still
  // held.
  vorbis_analysis_wrote(&vd, 0);
  drain();
  while (ogg_stream_flush(&os, &pg)) put(pg);

  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  // Cleared last, because vd refers to vi.
  vorbis_info_clear(&vi);
  return out;
}

}  // namespace sound
}  // namespace media
