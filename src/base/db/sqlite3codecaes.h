// AES-128 decryption of pages with the processor's vector AES instructions.
//
// A keyed database decrypts every page it reads from the file with that
// page's own key, so each read pays for a key schedule and for the CBC
// decryption of the whole page.  Unlike CBC encryption, CBC decryption has
// no chain between the block decryptions (each plain block is the
// decryption of its cipher block XOR the cipher block before it), so with
// VAES four 512-bit registers take sixteen blocks through the rounds at once
// and the XOR with the previous blocks is done in the same pass.  The key
// schedule is expanded with AESKEYGENASSIST and turned into the decryption
// schedule (the equivalent inverse cipher) with AESIMC.
//
// This is plain AES-128 in CBC mode, the same transform as nettle's: only
// reading takes this path; writing stays with nettle.  On processors
// without VAES and AVX-512 CodecVectorAesAvailable is false and the codec
// decrypts with nettle.
#pragma once

#include <cstddef>
#include <cstdint>

// The decryption round keys of one AES-128 key, in the order they are used.
struct TCodecAesRounds {
  alignas(16) uint8_t Keys[11][16];
};

// True when this processor and system run the vector AES instructions.
bool CodecVectorAesAvailable();

// Only when CodecVectorAesAvailable():
void CodecVectorAesDecryptionRounds(const uint8_t *Key, TCodecAesRounds &Rounds);
// Decrypts Size bytes (a multiple of 16) of CBC cipher text chained to IV
// (16 bytes).  Source and Target may be the same buffer.
void CodecVectorAesCbcDecrypt(const TCodecAesRounds &Rounds, const uint8_t *IV,
                              const uint8_t *Source, uint8_t *Target, size_t Size);
