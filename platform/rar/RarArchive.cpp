/*
 * Walks the block headers of an archive in memory until a file header matches the wanted name,
 * then unpacks that entry into a malloc block. ExtractArchiveEntry clears the results and calls
 * Find, which checks each header's size before reading its fields and hands the matching entry to
 * Unpack. Unpack copies stored data or runs rar::Unpack20, and gives the block out only if its
 * CRC-32 agrees. The archive's offset follows the walk, and no state is kept between calls.
 */
#include "RarArchive.h"

#include <cstdlib>
#include <cstring>

#include "RarCrc.h"
#include "RarUnpack.h"

namespace {

constexpr uint8_t kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr uint8_t kMainHead = 0x73;
constexpr uint8_t kFileHead = 0x74;
constexpr uint8_t kEndHead = 0x7B;

constexpr uint16_t kLongBlock = 0x8000;
constexpr uint16_t kMainComment = 0x0002;
constexpr uint16_t kMainEncryptedHeaders = 0x0080;
constexpr size_t kMainHeadFixed = 13;
constexpr uint16_t kFileSplitBefore = 0x0001;
constexpr uint16_t kFileSplitAfter = 0x0002;
constexpr uint16_t kFileEncrypted = 0x0004;
constexpr uint16_t kFileComment = 0x0008;
constexpr uint16_t kFileSolid = 0x0010;
constexpr uint16_t kFileWindowMask = 0x00E0;
// All three window bits set mean a directory, not a window size, hence the same value as the mask.
constexpr uint16_t kFileDirectory = 0x00E0;
constexpr uint16_t kFileLarge = 0x0100;
constexpr uint16_t kFileUnicode = 0x0200;

constexpr size_t kFileHeadFixed = 32;
// One code bit yields at most 260 bytes (the longest match), so a declared size
// beyond this many bytes per packed byte cannot be genuine.
constexpr uint64_t kMaxBytesPerPackedByte = 8 * 260;

// Reading byte by byte gives little-endian values at any alignment and on any host.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Folds ASCII letters only; bytes above 0x7F must match exactly.
char Fold(char c) {
  if (c == '\\' || c == '/') return '_';
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return c;
}

// stored has a length and no terminator, wanted is NUL-terminated. The loop stops at wanted's NUL,
// and the last test refuses a wanted name that is merely longer.
bool NameMatches(const uint8_t* stored, size_t storedLen, const char* wanted) {
  size_t i = 0;
  for (; i < storedLen; ++i) {
    if (wanted[i] == '\0' || Fold(static_cast<char>(stored[i])) != Fold(wanted[i])) return false;
  }
  return wanted[i] == '\0';
}

struct FileHead {
  uint16_t flags;
  uint64_t packSize;
  uint64_t unpSize;
  uint32_t crc;
  uint8_t unpVer;
  uint8_t method;
};

// Unpacks one entry whose packed bytes lie inside the view; the caller has
// checked that they do.
int Unpack(const FileHead& h, const uint8_t* packed, void** data, uint32_t* size) {
  // Each of these needs something beyond this entry's own bytes: a password, another volume, or
  // the window left by earlier entries.
  if (h.flags & (kFileEncrypted | kFileSplitBefore | kFileSplitAfter | kFileSolid)) return 0;
  if (h.unpSize > 0xFFFFFFFFu) return 0;
  size_t n = static_cast<size_t>(h.unpSize);
  if (h.method == 0x30) {
    // Stored data is copied as it is, so both sizes must agree or the memcpy would read past the
    // packed bytes.
    if (h.unpVer > 29 || h.packSize != h.unpSize) return 0;
  } else if (h.method >= 0x31 && h.method <= 0x35) {
    if (h.unpVer != 20 && h.unpVer != 26) return 0;
    if ((h.flags & kFileWindowMask) > 0x80) return 0;
    // Ten packed bytes may declare at most 20800. Testing this before malloc keeps a false size
    // from claiming huge memory.
    if (h.unpSize > h.packSize * kMaxBytesPerPackedByte) return 0;
  } else {
    return 0;
  }
  // malloc(0) may return null, which would make an empty entry look like a failure.
  uint8_t* out = static_cast<uint8_t*>(std::malloc(n ? n : 1));
  if (!out) return 0;
  bool ok;
  if (h.method == 0x30) {
    std::memcpy(out, packed, n);
    ok = true;
  } else {
    uint8_t* window = static_cast<uint8_t*>(std::malloc(rar::kWindowSize));
    // If the window allocation failed, ok becomes false without a call, and freeing null does
    // nothing.
    ok = window && rar::Unpack20(packed, static_cast<size_t>(h.packSize), out, n, window);
    std::free(window);
  }
  if (!ok || rar::Crc32(0, out, n) != h.crc) {
    std::free(out);
    return 0;
  }
  *data = out;
  *size = static_cast<uint32_t>(n);
  return 1;
}

// Returns 1 for an unpacked match and 0 for everything else, whether damaged, unsupported or not
// found.
int Find(void** data, uint32_t* size, const char* entryName, MemoryFile* archive) {
  const uint8_t* base = archive->data;
  const uint64_t total = archive->size;
  archive->offset = 0;
  if (!base || total < sizeof(kMarker) || std::memcmp(base, kMarker, sizeof(kMarker)) != 0) return 0;
  uint64_t pos = sizeof(kMarker);
  bool sawMain = false;
  while (pos < total) {
    archive->offset = static_cast<uint32_t>(pos);
    if (total - pos < 7) return 0;
    const uint8_t* b = base + pos;
    uint16_t headCrc = Get16(b);
    uint8_t type = b[2];
    uint16_t flags = Get16(b + 3);
    uint16_t headSize = Get16(b + 5);
    // At least 7 bytes per header means pos moves forward on every round, so the loop ends.
    if (headSize < 7 || headSize > total - pos) return 0;
    uint64_t addSize = 0;
    if (type == kMainHead) {
      // An archive comment lies inside the header, after the part the CRC covers.
      if (headSize < kMainHeadFixed) return 0;
      const size_t covered = (flags & kMainComment) ? kMainHeadFixed : headSize;
      // The stored check is the low half of a CRC-32 that starts at the type byte, after the two
      // bytes holding the check itself.
      if ((rar::Crc32(0, b + 2, covered - 2) & 0xFFFF) != headCrc) return 0;
      if (flags & kMainEncryptedHeaders) return 0;
      sawMain = true;
    } else if (type == kFileHead) {
      if (!sawMain || headSize < kFileHeadFixed) return 0;
      FileHead h;
      h.flags = flags;
      h.packSize = Get32(b + 7);
      h.unpSize = Get32(b + 11);
      h.crc = Get32(b + 16);
      h.unpVer = b[24];
      h.method = b[25];
      size_t nameSize = Get16(b + 26);
      size_t nameAt = kFileHeadFixed;
      if (flags & kFileLarge) {
        if (headSize < kFileHeadFixed + 8) return 0;
        h.packSize |= static_cast<uint64_t>(Get32(b + 32)) << 32;
        h.unpSize |= static_cast<uint64_t>(Get32(b + 36)) << 32;
        nameAt += 8;
      }
      // headSize is known to be at least nameAt here, so the subtraction cannot wrap.
      if (nameSize > headSize - nameAt) return 0;
      // A file comment follows the name inside the header, outside the CRC.
      const size_t covered = (flags & kFileComment) ? nameAt + nameSize : headSize;
      if ((rar::Crc32(0, b + 2, covered - 2) & 0xFFFF) != headCrc) return 0;
      // This is the check Unpack relies on for its packed bytes.
      if (h.packSize > total - pos - headSize) return 0;
      const uint8_t* name = b + nameAt;
      if (flags & kFileUnicode) {
        // Only the part before the first NUL is compared; what follows it in the name field is
        // ignored.
        const void* nul = std::memchr(name, 0, nameSize);
        if (nul) nameSize = static_cast<size_t>(static_cast<const uint8_t*>(nul) - name);
      }
      if ((flags & kFileWindowMask) != kFileDirectory && NameMatches(name, nameSize, entryName)) {
        archive->offset = static_cast<uint32_t>(pos + headSize);
        int r = Unpack(h, b + headSize, data, size);
        // Moves past the entry even when unpacking failed. A failed match ends the search; later
        // entries of the same name are not tried.
        archive->offset = static_cast<uint32_t>(pos + headSize + h.packSize);
        return r;
      }
      addSize = h.packSize;
    } else if (type == kEndHead) {
      return 0;
    } else {
      // Other block types are stepped over without a CRC check. With kLongBlock set, the size of
      // the data after the header stands at offset 7, hence the minimum of 11.
      if (!sawMain) return 0;
      if (flags & kLongBlock) {
        if (headSize < 11) return 0;
        addSize = Get32(b + 7);
      }
    }
    if (addSize > total - pos - headSize) return 0;
    pos += headSize + addSize;
  }
  archive->offset = static_cast<uint32_t>(pos);
  return 0;
}

}  // namespace

int ExtractArchiveEntry(void** data, uint32_t* size, const char* entryName, MemoryFile* archive,
                        const char* password) {
  (void)password;  // only encrypted entries would need it, and they are refused
  // Cleared before the null checks, so whichever pointer is valid is reset even if the other is
  // null.
  if (data) *data = nullptr;
  if (size) *size = 0;
  if (!data || !size || !entryName || !archive) return 0;
  return Find(data, size, entryName, archive);
}
