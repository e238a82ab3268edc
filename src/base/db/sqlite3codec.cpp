/*
 * Encrypts and decrypts database pages with AES-128 in CBC mode. A password is first turned into
 * one database key, and from that key and the page number each page gets its own AES key, while
 * its IV comes from the page number. Both directions derive these the same way, so any change to
 * the derivation makes existing databases unreadable. Reading uses a decrypter object that keeps
 * the prepared key schedule and IV for one page and wipes them when destroyed.
 */
#include "base/db/sqlite3codec.h"

#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/cbc.h>
#include <nettle/md5.h>
#include <nettle/memxor.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// The 32-byte password padding string of the PDF standard security handler.
constexpr std::array<uint8_t, 32> PasswordPad = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

constexpr int HashRounds = 50;
constexpr int Rc4Rounds = 20;
constexpr int64_t GeneratorModulus = 2147483399;
constexpr int64_t GeneratorMultiplier = 40692;
constexpr int64_t GeneratorQuotient = 52774; // modulus div multiplier
constexpr int64_t GeneratorRemainder = 3791; // modulus mod multiplier

TCodecKey Md5(const uint8_t *Data, size_t Length) {
  md5_ctx Ctx;
  md5_init(&Ctx);
  md5_update(&Ctx, Length, Data);
  TCodecKey Digest;
  md5_digest(&Ctx, Digest.size(), Digest.data());
  return Digest;
}

// One hash of the data and then 50 of the digest, 51 in all.
TCodecKey Md5OfMd5(const uint8_t *Data, size_t Length) {
  TCodecKey D = Md5(Data, Length);
  for (int i = 0; i < HashRounds; ++i)
    D = Md5(D.data(), D.size());
  return D;
}

// A 5-byte password is followed by the first 27 padding bytes. Bytes after the 32nd are ignored,
// and with length 0 the password pointer is not read.
std::array<uint8_t, 32> UserPad(const void *Password, size_t Length) {
  std::array<uint8_t, 32> Pad;
  const size_t Used = std::min(Length, Pad.size());
  if (Used > 0)
    std::memcpy(Pad.data(), Password, Used);
  std::copy(PasswordPad.begin(), PasswordPad.end() - static_cast<std::ptrdiff_t>(Used),
            Pad.begin() + static_cast<std::ptrdiff_t>(Used));
  return Pad;
}

// Computes multiplier * Z mod modulus without forming the full product. For Z = 52774 the
// difference is 0 - 3791, and adding the modulus gives 2147479608, which is 40692 * 52774.
int64_t NextGeneratorWord(int64_t Z) {
  Z = GeneratorMultiplier * (Z % GeneratorQuotient) - GeneratorRemainder * (Z / GeneratorQuotient);
  return Z < 0 ? Z + GeneratorModulus : Z;
}

} // namespace

TCodecKey CodecPasswordKey(const void *Password, size_t Length) {
  std::array<uint8_t, 32> U = UserPad(Password, Length);
  // Hashes the padding alone, so this digest is the same for every password.
  const TCodecKey OwnerDigest = Md5OfMd5(PasswordPad.data(), PasswordPad.size());
  std::array<uint8_t, 64> UK;
  std::copy(U.begin(), U.end(), UK.begin());
  std::copy(U.begin(), U.end(), UK.begin() + 32);
  // The first half of UK stays the padded password; the second half is encrypted in place 20
  // times. Each pass XORs its number into every key byte, so pass 0 uses the digest unchanged.
  for (int i = 0; i < Rc4Rounds; ++i) {
    TCodecKey M = OwnerDigest;
    for (auto &B : M)
      B ^= static_cast<uint8_t>(i);
    arcfour_ctx Rc4;
    arcfour_set_key(&Rc4, M.size(), M.data());
    arcfour_crypt(&Rc4, 32, UK.data() + 32, UK.data() + 32);
  }
  TCodecKey Key = Md5OfMd5(UK.data(), UK.size());
  explicit_bzero(U.data(), U.size());
  explicit_bzero(UK.data(), UK.size());
  return Key;
}

TCodecKey CodecPageKey(const TCodecKey &Key, uint32_t PageNo) {
  std::array<uint8_t, 24> Input;
  std::copy(Key.begin(), Key.end(), Input.begin());
  // The page number goes in low byte first, whatever the machine's byte order: 0x01020304 is
  // stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i)
    Input[16 + i] = static_cast<uint8_t>(PageNo >> (8 * i));
  std::copy(CodecPageKeySalt.begin(), CodecPageKeySalt.end(), Input.begin() + 20);
  const TCodecKey PageKey = Md5(Input.data(), Input.size());
  explicit_bzero(Input.data(), Input.size());
  return PageKey;
}

TCodecKey CodecPageIV(uint32_t PageNo) {
  std::array<uint8_t, 16> Block;
  // Widened before adding 1, so the highest page number does not wrap to 0, a value the generator
  // would never leave. Page 0 starts at 1, and its first word is 40692.
  int64_t Z = int64_t(PageNo) + 1;
  for (int Word = 0; Word < 4; ++Word) {
    Z = NextGeneratorWord(Z);
    for (int k = 0; k < 4; ++k)
      Block[4 * Word + k] = static_cast<uint8_t>(Z >> (8 * k)) ^ CodecIVMask[k];
  }
  return Md5(Block.data(), Block.size());
}

// Size must be a multiple of the 16-byte AES block.
void CodecEncryptPage(const TCodecKey &Key, uint32_t PageNo, const uint8_t *Source, uint8_t *Target,
                      size_t Size) {
  TCodecKey PageKey = CodecPageKey(Key, PageNo);
  aes128_ctx Cipher;
  aes128_set_encrypt_key(&Cipher, PageKey.data());
  // A local copy is needed because the CBC call overwrites the IV as it goes.
  TCodecKey IV = CodecPageIV(PageNo);
  cbc_aes128_encrypt(&Cipher, IV.data(), Size, Target, Source);
  CodecWipeKey(PageKey);
  explicit_bzero(&Cipher, sizeof Cipher);
}

void CodecDecryptPage(const TCodecKey &Key, uint32_t PageNo, uint8_t *Data, size_t Size) {
  TCodecPageDecrypter(Key, PageNo).Decrypt(Data, Data, Size);
}

// Only one of the two schedules is filled, so Decrypt must get the same answer from
// CodecVectorAesAvailable as this constructor did.
TCodecPageDecrypter::TCodecPageDecrypter(const TCodecKey &Key, uint32_t PageNo)
    : FIV(CodecPageIV(PageNo)) {
  TCodecKey PageKey = CodecPageKey(Key, PageNo);
  if (CodecVectorAesAvailable())
    CodecVectorAesDecryptionRounds(PageKey.data(), FSchedule.Vector);
  else
    aes128_set_decrypt_key(&FSchedule.Nettle, PageKey.data());
  CodecWipeKey(PageKey);
}

TCodecPageDecrypter::~TCodecPageDecrypter() {
  explicit_bzero(&FSchedule, sizeof FSchedule);
  CodecWipeKey(FIV);
}

void TCodecPageDecrypter::Decrypt(const uint8_t *Source, uint8_t *Target, size_t Size) const {
  // Without this, the Size - AES_BLOCK_SIZE below would wrap to a huge length.
  if (Size == 0)
    return;
  if (CodecVectorAesAvailable()) {
    CodecVectorAesCbcDecrypt(FSchedule.Vector, FIV.data(), Source, Target, Size);
    return;
  }
  const aes128_ctx &Cipher = FSchedule.Nettle;
  // In place, decrypting all blocks first would destroy the cipher blocks still needed for the
  // XOR, so nettle's CBC routine does it. Source and Target must be either the same or fully
  // separate.
  if (Source == Target) {
    // Copied because cbc_decrypt changes the IV, while FIV must stay intact for further calls.
    TCodecKey IV = FIV;
    cbc_decrypt(&Cipher, reinterpret_cast<nettle_cipher_func *>(aes128_decrypt), AES_BLOCK_SIZE,
                IV.data(), Size, Target, Source);
    return;
  }
  // CBC from a separate source: every block decrypted at once, then each
  // XORed with the cipher block before it, which Source still holds.
  aes128_decrypt(&Cipher, Size, Target, Source);
  memxor(Target, FIV.data(), AES_BLOCK_SIZE);
  // For 4096 bytes, this XORs target bytes 16 to 4095 with source bytes 0 to 4079.
  memxor(Target + AES_BLOCK_SIZE, Source, Size - AES_BLOCK_SIZE);
}

void CodecWipeKey(TCodecKey &Key) {
  // Unlike a plain memset, explicit_bzero is not optimized away when the key is not read again.
  explicit_bzero(Key.data(), Key.size());
}
