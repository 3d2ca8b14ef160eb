/*
 * Decodes Ogg Vorbis data held in memory into interleaved frames of one or two channels, as floats
 * or 16-bit samples. vorbisfile reads the caller's bytes through callbacks, and Open fixes the
 * rate and output channel count for all later reads. Read converts whatever layout the library
 * returns to that count; Read16 takes the library's own 16-bit output when the counts agree and
 * goes through Read otherwise. Both advance the same position, and a decoding error stops both
 * until Rewind or Open. DecodeOgg drains a decoder block by block into one buffer.
 */
#include "ogg_decoder.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audio {

namespace {

struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// Follows fread: the result counts whole items. With 10 bytes left, a request for 3 items of 4
// bytes copies 8 and returns 2.
size_t ReadMem(void* dst, size_t size, size_t count, void* src) {
  auto* m = static_cast<MemoryReader*>(src);
  if (size == 0 || count == 0) return 0;
  size_t want = size * count;
  if (want / size != count) want = m->size;  // overflow: as much as there is
  size_t n = std::min(want, m->size - m->pos);
  n -= n % size;
  std::memcpy(dst, m->data + m->pos, n);
  m->pos += n;
  return n / size;
}

int SeekMem(void* src, ogg_int64_t offset, int whence) {
  auto* m = static_cast<MemoryReader*>(src);
  ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(m->pos) : ogg_int64_t(m->size);
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
  ogg_int64_t p = base + offset;
  // The position may equal the size (end of data) but never pass it, so the subtraction in ReadMem
  // cannot wrap.
  if (p < 0 || p > ogg_int64_t(m->size)) return -1;
  m->pos = size_t(p);
  return 0;
}

long TellMem(void* src) { return long(static_cast<MemoryReader*>(src)->pos); }

// Left/right weights of each Vorbis channel (in Vorbis I channel order),
// scaled so that a full-scale input cannot clip.
void FoldWeights(int channels, std::vector<float>* l, std::vector<float>* r) {
  const float c = 0.7071068f;
  l->assign(channels, 0.0f);
  r->assign(channels, 0.0f);
  auto set = [&](std::initializer_list<std::pair<float, float>> w) {
    int i = 0;
    for (auto& p : w) {
      (*l)[i] = p.first;
      (*r)[i] = p.second;
      ++i;
    }
  };
  switch (channels) {
    case 3: set({{1, 0}, {c, c}, {0, 1}}); break;
    case 4: set({{1, 0}, {0, 1}, {c, 0}, {0, c}}); break;
    case 5: set({{1, 0}, {c, c}, {0, 1}, {c, 0}, {0, c}}); break;
    case 6: set({{1, 0}, {c, c}, {0, 1}, {c, 0}, {0, c}, {0, 0}}); break;
    case 7: set({{1, 0}, {c, c}, {0, 1}, {c, 0}, {0, c}, {0.5f, 0.5f}, {0, 0}}); break;
    case 8: set({{1, 0}, {c, c}, {0, 1}, {c, 0}, {0, c}, {c, 0}, {0, c}, {0, 0}}); break;
    // Beyond the listed layouts, even channels go left and odd ones right.
    default:
      for (int i = 0; i < channels; ++i) ((i % 2) ? (*r)[i] : (*l)[i]) = 1.0f;
  }
  float sl = 0, sr = 0;
  for (int i = 0; i < channels; ++i) {
    sl += (*l)[i];
    sr += (*r)[i];
  }
  // Both sides share one divisor, which keeps the left/right balance. For six channels each side
  // sums to 1 + 0.707 + 0.707 = 2.414, so a front channel ends at about 0.414 and the centre at
  // 0.293.
  float s = std::max(sl, sr);
  if (s > 1.0f)
    for (int i = 0; i < channels; ++i) {
      (*l)[i] /= s;
      (*r)[i] /= s;
    }
}

}  // namespace

// Lives on the heap because vf keeps a pointer to mem: the two must stay together at a fixed
// address.
struct OggDecoder::State {
  MemoryReader mem{};
  OggVorbis_File vf{};
  // Set only after a successful open, so the destructor never clears a file that failed to open.
  bool open = false;
  int foldChannels = 0;  // source channel count the weights were made for
  std::vector<float> wl, wr;
  ~State() {
    if (open) ov_clear(&vf);
  }
};

OggDecoder::OggDecoder() = default;
OggDecoder::~OggDecoder() = default;

bool OggDecoder::Reopen() {
  st_.reset(new State);
  st_->mem = {data_, size_, 0};
  // No close callback: the bytes belong to the caller.
  ov_callbacks cb = {ReadMem, SeekMem, nullptr, TellMem};
  if (ov_open_callbacks(&st_->mem, &st_->vf, nullptr, 0, cb) != 0) {
    st_.reset();
    return false;
  }
  st_->open = true;
  vorbis_info* vi = ov_info(&st_->vf, -1);
  if (!vi || vi->channels < 1 || vi->rate < 1 || vi->rate > 1000000) {
    st_.reset();
    return false;
  }
  return true;
}

bool OggDecoder::Open(const uint8_t* data, size_t size) {
  data_ = data;
  size_ = size;
  failed_ = false;
  if (!data || size == 0 || !Reopen()) return false;
  vorbis_info* vi = ov_info(&st_->vf, -1);
  rate_ = int(vi->rate);
  outChannels_ = vi->channels == 1 ? 1 : 2;
  return true;
}

int OggDecoder::Read(float* out, int frames) {
  if (!st_ || failed_) return 0;
  int done = 0;
  int holes = 0;
  while (done < frames) {
    float** pcm = nullptr;
    int link = 0;
    long n = ov_read_float(&st_->vf, &pcm, frames - done, &link);
    // A hole is a gap in the data, and decoding can go on after it. The 65th in one call ends that
    // call without setting failed_, so a later call may continue.
    if (n == OV_HOLE) {
      if (++holes > 64) break;
      continue;
    }
    if (n <= 0) {
      if (n < 0) failed_ = true;
      break;
    }
    vorbis_info* vi = ov_info(&st_->vf, link);
    // Chained links may differ in channel count, so each block is converted by its own link's
    // layout.
    int ch = vi ? vi->channels : 0;
    if (ch < 1) {
      failed_ = true;
      break;
    }
    float* o = out + size_t(done) * outChannels_;
    if (ch == 1) {
      for (long i = 0; i < n; ++i)
        for (int c = 0; c < outChannels_; ++c) *o++ = pcm[0][i];
    } else if (ch == 2) {
      if (outChannels_ == 2) {
        for (long i = 0; i < n; ++i) {
          *o++ = pcm[0][i];
          *o++ = pcm[1][i];
        }
      } else {
        for (long i = 0; i < n; ++i) *o++ = 0.5f * (pcm[0][i] + pcm[1][i]);
      }
    } else {
      // Weights are rebuilt only when the source channel count changes.
      if (st_->foldChannels != ch) {
        FoldWeights(ch, &st_->wl, &st_->wr);
        st_->foldChannels = ch;
      }
      for (long i = 0; i < n; ++i) {
        float l = 0, r = 0;
        for (int c = 0; c < ch; ++c) {
          l += st_->wl[c] * pcm[c][i];
          r += st_->wr[c] * pcm[c][i];
        }
        if (outChannels_ == 2) {
          *o++ = l;
          *o++ = r;
        } else {
          *o++ = 0.5f * (l + r);
        }
      }
    }
    done += int(n);
  }
  return done;
}

bool OggDecoder::Rewind() {
  failed_ = false;
  // Seeking keeps the open decoder; if it fails, the stream is opened afresh from the same bytes.
  if (st_ && ov_pcm_seek(&st_->vf, 0) == 0) return true;
  return data_ && Reopen();
}

int OggDecoder::Read16(int16_t* out, int frames) {
  if (!st_ || failed_) return 0;
  int done = 0;
  int holes = 0;
  while (done < frames) {
    vorbis_info* vi = ov_info(&st_->vf, -1);
    if (vi && vi->channels == outChannels_) {
      // The library's own conversion, straight into place.
      int link = 0;
      // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples.
      long bytes = ov_read(&st_->vf, reinterpret_cast<char*>(out + size_t(done) * outChannels_),
                           int((frames - done) * outChannels_ * 2), 0, 2, 1, &link);
      if (bytes == OV_HOLE) {
        if (++holes > 64) break;
        continue;
      }
      if (bytes <= 0) {
        if (bytes < 0) failed_ = true;
        break;
      }
      vorbis_info* now = ov_info(&st_->vf, link);
      if (!now || now->channels != outChannels_) {
        // A chained link of another layout: what was read is of no use.
        failed_ = true;
        break;
      }
      done += int(bytes / (2 * outChannels_));
      continue;
    }
    // Folded channels: through the float path.
    int want = std::min(frames - done, 4096);
    scratch_.resize(size_t(want) * outChannels_);
    int n = Read(scratch_.data(), want);
    if (n <= 0) break;
    int16_t* o = out + size_t(done) * outChannels_;
    for (size_t i = 0; i < size_t(n) * outChannels_; ++i) {
      // Clamping first keeps the cast in range; the half then rounds away from zero, so 0.5 gives
      // 16383.5 and is stored as 16384.
      float v = std::clamp(scratch_[i], -1.0f, 1.0f) * 32767.0f;
      o[i] = int16_t(v + (v >= 0 ? 0.5f : -0.5f));
    }
    done += n;
  }
  return done;
}

bool DecodeOgg(const uint8_t* data, size_t size, bool mono, DecodedSound* out, size_t maxBytes) {
  OggDecoder dec;
  if (!dec.Open(data, size)) return false;
  int ch = dec.Channels();
  out->rate = dec.Rate();
  out->channels = mono ? 1 : ch;
  out->pcm.clear();
  const int block = 8192;
  std::vector<int16_t> buf(size_t(block) * ch);
  for (;;) {
    int n = dec.Read16(buf.data(), block);
    if (n <= 0) break;
    // Size in bytes after this block, checked before appending so that pcm never exceeds maxBytes.
    // A full stereo block adds 8192 * 2 * 2 = 32768 bytes. On refusal, out keeps the earlier
    // blocks.
    size_t need = (out->pcm.size() + size_t(n) * out->channels) * sizeof(int16_t);
    if (need > maxBytes) return false;
    if (mono && ch == 2) {
      size_t at = out->pcm.size();
      out->pcm.resize(at + size_t(n));
      // The mean truncates toward zero: 100 and -51 give 24.
      for (int i = 0; i < n; ++i) out->pcm[at + i] = int16_t((int(buf[i * 2]) + int(buf[i * 2 + 1])) / 2);
    } else {
      out->pcm.insert(out->pcm.end(), buf.begin(), buf.begin() + size_t(n) * ch);
    }
  }
  return true;
}

}  // namespace audio
