#include "base/db/sqlite3codecaes.h"

#include <cstring>
#include <cpuid.h>
#include <immintrin.h>

// The processor has AES, VAES and AVX-512F, and the system saves the
// AVX-512 registers on a switch (XCR0's SSE, AVX, opmask and ZMM bits).
bool CodecVectorAesAvailable() {
  static const bool Available = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_AES) || !(c & bit_OSXSAVE))
      return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || !(b & bit_AVX512F) || !(c & bit_VAES))
      return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    constexpr unsigned SavedState = 0xE6;
    return (low & SavedState) == SavedState;
  }();
  return Available;
}

// Everything below runs only where CodecVectorAesAvailable() holds; each
// function is compiled for those instructions on its own (QV_VECTOR_AES),
// and uses intrinsics alone, so no library template is instantiated with
// them and shared with code that runs everywhere.
#define QV_VECTOR_AES __attribute__((target("aes,vaes,avx512f")))

namespace {

constexpr int LastRound = 10;
constexpr size_t BlockSize = 16;
constexpr size_t GroupSize = 256; // four 512-bit registers of four blocks
// The unmasked forms of a few intrinsics start from an undefined register,
// which this compiler reports as uninitialised; these masks select every lane.
constexpr __mmask8 AllQwords = 0xFF;
constexpr __mmask16 AllDwords = 0xFFFF;
constexpr __mmask8 AllBlockDwords = 0xF;

// One step of the AES-128 key expansion: the next round key from the last.
template <int RoundConstant> QV_VECTOR_AES __m128i NextRoundKey(__m128i Key) {
  const __m128i Assist = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(Key, RoundConstant), 0xFF);
  Key = _mm_xor_si128(Key, _mm_slli_si128(Key, 4));
  Key = _mm_xor_si128(Key, _mm_slli_si128(Key, 4));
  Key = _mm_xor_si128(Key, _mm_slli_si128(Key, 4));
  return _mm_xor_si128(Key, Assist);
}

// A block in each of a register's four lanes.
QV_VECTOR_AES __m512i BroadcastBlock(__m128i Block) {
  return _mm512_maskz_broadcast_i32x4(AllDwords, Block);
}

QV_VECTOR_AES __m128i LoadBlock(const uint8_t *At) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(At));
}

QV_VECTOR_AES void StoreBlock(uint8_t *At, __m128i Block) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(At), Block);
}

QV_VECTOR_AES __m128i DecryptBlock(const __m128i *Keys, __m128i Block) {
  Block = _mm_xor_si128(Block, Keys[0]);
  for (int Round = 1; Round < LastRound; ++Round)
    Block = _mm_aesdec_si128(Block, Keys[Round]);
  return _mm_aesdeclast_si128(Block, Keys[LastRound]);
}

// Four blocks at a time, the round key in each of a register's four lanes.
QV_VECTOR_AES __m512i DecryptLanes(const __m512i *Keys, __m512i Blocks) {
  Blocks = _mm512_xor_si512(Blocks, Keys[0]);
  for (int Round = 1; Round < LastRound; ++Round)
    Blocks = _mm512_aesdec_epi128(Blocks, Keys[Round]);
  return _mm512_aesdeclast_epi128(Blocks, Keys[LastRound]);
}

// The cipher blocks that Cipher's four blocks chain to: the last block of
// Before, then Cipher's own first three.
QV_VECTOR_AES __m512i ChainOf(__m512i Cipher, __m512i Before) {
  return _mm512_maskz_alignr_epi64(AllQwords, Cipher, Before, 6);
}

// Sixteen blocks from Source to Target; Before holds, in its last lane, the
// cipher block before them, and gets the last of them.  Every block is
// loaded before any is stored, so Source may be Target.
QV_VECTOR_AES void DecryptGroup(const __m512i *Keys, const uint8_t *Source, uint8_t *Target,
                                __m512i &Before) {
  __m512i Cipher[4];
  __m512i Plain[4];
  for (int i = 0; i < 4; ++i)
    Cipher[i] = _mm512_loadu_si512(Source + 64 * i);
  for (int i = 0; i < 4; ++i)
    Plain[i] = DecryptLanes(Keys, Cipher[i]);
  for (int i = 0; i < 4; ++i)
    Plain[i] = _mm512_xor_si512(Plain[i], ChainOf(Cipher[i], i == 0 ? Before : Cipher[i - 1]));
  for (int i = 0; i < 4; ++i)
    _mm512_storeu_si512(Target + 64 * i, Plain[i]);
  Before = Cipher[3];
}

} // namespace

QV_VECTOR_AES void CodecVectorAesDecryptionRounds(const uint8_t *Key, TCodecAesRounds &Rounds) {
  __m128i Encryption[LastRound + 1];
  Encryption[0] = LoadBlock(Key);
  Encryption[1] = NextRoundKey<0x01>(Encryption[0]);
  Encryption[2] = NextRoundKey<0x02>(Encryption[1]);
  Encryption[3] = NextRoundKey<0x04>(Encryption[2]);
  Encryption[4] = NextRoundKey<0x08>(Encryption[3]);
  Encryption[5] = NextRoundKey<0x10>(Encryption[4]);
  Encryption[6] = NextRoundKey<0x20>(Encryption[5]);
  Encryption[7] = NextRoundKey<0x40>(Encryption[6]);
  Encryption[8] = NextRoundKey<0x80>(Encryption[7]);
  Encryption[9] = NextRoundKey<0x1B>(Encryption[8]);
  Encryption[10] = NextRoundKey<0x36>(Encryption[9]);
  StoreBlock(Rounds.Keys[0], Encryption[LastRound]);
  for (int Round = 1; Round < LastRound; ++Round)
    StoreBlock(Rounds.Keys[Round], _mm_aesimc_si128(Encryption[LastRound - Round]));
  StoreBlock(Rounds.Keys[LastRound], Encryption[0]);
  explicit_bzero(Encryption, sizeof Encryption);
}

QV_VECTOR_AES void CodecVectorAesCbcDecrypt(const TCodecAesRounds &Rounds, const uint8_t *IV,
                              const uint8_t *Source, uint8_t *Target, size_t Size) {
  __m128i Keys[LastRound + 1];
  __m512i LaneKeys[LastRound + 1];
  for (int Round = 0; Round <= LastRound; ++Round) {
    Keys[Round] = LoadBlock(Rounds.Keys[Round]);
    LaneKeys[Round] = BroadcastBlock(Keys[Round]);
  }
  __m512i Before = BroadcastBlock(LoadBlock(IV));
  size_t Done = 0;
  for (; Done + GroupSize <= Size; Done += GroupSize)
    DecryptGroup(LaneKeys, Source + Done, Target + Done, Before);
  __m128i Previous = _mm512_maskz_extracti32x4_epi32(AllBlockDwords, Before, 3);
  for (; Done < Size; Done += BlockSize) {
    const __m128i Cipher = LoadBlock(Source + Done);
    StoreBlock(Target + Done, _mm_xor_si128(DecryptBlock(Keys, Cipher), Previous));
    Previous = Cipher;
  }
}

#undef QV_VECTOR_AES
