// The page codec's cryptography: the database key derived from a password,
// the key and initial vector of each page, and the page transform.
//
// A keyed database is encrypted page by page with AES-128 in CBC mode without
// padding (a page is a multiple of 16 bytes).  Every page N (counting from 1,
// page 1 whole, the database header included) has its own AES key and IV:
//
//   database key  K  = CodecPasswordKey(password)            16 bytes
//   page key      PK = MD5(K | LE32(N) | CodecPageKeySalt)   24 bytes in
//   page IV       IV = MD5(four generator words, each LE32 XOR CodecIVMask)
//
// The IV generator is the multiplicative generator z' = 40692 z mod
// 2147483399 started at z = N + 1, evaluated by Schrage's method.  Because a
// CBC stream decrypts from its start, any 16-byte-aligned prefix of a page can
// be decrypted on its own (the VFS relies on this for partial reads of page 1).
//
// The salt and the mask below are this system's own values.  Every program that
// reads the same files must use the same ones, which is why they are defined
// here and nowhere else.
#pragma once

#include "base/db/sqlite3codecaes.h"

#include <nettle/aes.h>

#include <array>
#include <cstddef>
#include <cstdint>

using TCodecKey = std::array<uint8_t, 16>;

inline constexpr std::array<uint8_t, 4> CodecPageKeySalt = {0x5A, 0x17, 0xC3, 0x8E};
inline constexpr std::array<uint8_t, 4> CodecIVMask = {0x3D, 0xA6, 0x71, 0xE4};

// The 16-byte database key of a password of any length (only its first 32
// bytes count).
TCodecKey CodecPasswordKey(const void *Password, size_t Length);

TCodecKey CodecPageKey(const TCodecKey &Key, uint32_t PageNo);
TCodecKey CodecPageIV(uint32_t PageNo);

// Transform the first Size bytes (a multiple of 16) of page PageNo.  Source and
// Target may be the same buffer.
void CodecEncryptPage(const TCodecKey &Key, uint32_t PageNo, const uint8_t *Source, uint8_t *Target,
                      size_t Size);
void CodecDecryptPage(const TCodecKey &Key, uint32_t PageNo, uint8_t *Data, size_t Size);

// The decryption of one page, its key schedule and IV made once: a page that
// is read again and again (page 1, read at the start of every transaction)
// skips the two hashes and the key schedule on each read.  Decrypt takes
// the first Size bytes (a multiple of 16); Source and Target may be the same
// buffer.  Where the processor has vector AES (sqlite3codecaes.h) the
// schedule and the decryption use it, else nettle's.  The material is wiped
// when the decrypter goes.
class TCodecPageDecrypter {
public:
  TCodecPageDecrypter(const TCodecKey &Key, uint32_t PageNo);
  ~TCodecPageDecrypter();
  TCodecPageDecrypter(const TCodecPageDecrypter &) = delete;
  TCodecPageDecrypter &operator=(const TCodecPageDecrypter &) = delete;

  void Decrypt(const uint8_t *Source, uint8_t *Target, size_t Size) const;

private:
  union TSchedule {
    aes128_ctx Nettle;
    TCodecAesRounds Vector;
  };

  TSchedule FSchedule;
  TCodecKey FIV;
};

// Overwrites a key so that it does not linger in memory.
void CodecWipeKey(TCodecKey &Key);
