// The codec's derivations against values computed outside this code base
// (a small reference script and the openssl command line), from the published
// algorithms and this system's salt and mask.
#include "base/db/sqlite3codec.h"
#include "base/db/sqlite3codecaes.h"

#include <nettle/cbc.h>

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

TCodecKey KeyOf(const std::string &Password) {
  return CodecPasswordKey(Password.data(), Password.size());
}

const TCodecKey SecretKey = {0xB2, 0x7F, 0x71, 0x65, 0x96, 0xE0, 0x61, 0x54,
                             0xC7, 0x9B, 0x6E, 0x9B, 0xFF, 0x6C, 0x69, 0x95};

TEST(CodecPasswordKeyTest, MatchesReferenceValues) {
  struct Case {
    std::string Password;
    TCodecKey Expected;
  };
  const Case Cases[] = {
      {"secret", SecretKey},
      {"{5C82E0D7-B4F9-4E61-8D25-3FA0C7E94B68}",
       {0x2E, 0x93, 0x3E, 0x32, 0x5D, 0x19, 0x2F, 0x0C, 0x96, 0xCE, 0x1B, 0x55, 0xAD, 0x08, 0x42,
        0x3D}},
      {"",
       {0x1E, 0xD0, 0xB3, 0xD1, 0x1E, 0xB9, 0x35, 0xD3, 0x23, 0xE9, 0x75, 0x76, 0x6E, 0x80, 0xCC,
        0x70}},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(KeyOf(C.Password), C.Expected) << C.Password;
}

TEST(CodecPasswordKeyTest, OnlyTheFirst32BytesCount) {
  const std::string First32 = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(KeyOf(First32 + "tail-A"), KeyOf(First32 + "other tail"));
  EXPECT_EQ(KeyOf(First32 + "tail-A"), KeyOf(First32));
  EXPECT_NE(KeyOf(First32.substr(0, 31)), KeyOf(First32));
}

TEST(CodecPageDerivationTest, MatchesReferenceValues) {
  struct Case {
    uint32_t PageNo;
    TCodecKey PageKey;
    TCodecKey IV;
  };
  const Case Cases[] = {
      {1,
       {0xB0, 0xF6, 0xCD, 0xF4, 0xD1, 0x0C, 0x1C, 0xAC, 0xB9, 0x51, 0xBE, 0x5D, 0xDA, 0x49, 0xD8,
        0x11},
       {0xCF, 0x2D, 0xB4, 0xD8, 0xEB, 0x63, 0xCF, 0xE0, 0xD8, 0x53, 0x1C, 0x8A, 0xC4, 0x0E, 0x0B,
        0x78}},
      {2,
       {0x2B, 0x43, 0x36, 0x0D, 0x35, 0x8A, 0xA8, 0x74, 0xE8, 0x84, 0x9C, 0xDB, 0x18, 0x78, 0x97,
        0x52},
       {0x41, 0x63, 0x07, 0x58, 0x9C, 0x6C, 0x8C, 0xFA, 0x75, 0xE3, 0x1A, 0xB3, 0x50, 0xBF, 0xE7,
        0x69}},
      {0xFFFFFFFF,
       {0xDC, 0x72, 0x5D, 0xD2, 0x68, 0x81, 0x0F, 0x2B, 0x71, 0xCD, 0xB5, 0xFA, 0x6C, 0xBB, 0x40,
        0xE7},
       {0x2C, 0x69, 0x76, 0x8E, 0xF8, 0xCC, 0x0C, 0xC0, 0xA6, 0x0D, 0x4F, 0x85, 0xDF, 0x9C, 0xD8,
        0xFD}},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(CodecPageKey(SecretKey, C.PageNo), C.PageKey) << C.PageNo;
    EXPECT_EQ(CodecPageIV(C.PageNo), C.IV) << C.PageNo;
  }
  const TCodecKey IV1000000 = {0xC0, 0x28, 0x5F, 0xBA, 0x86, 0x60, 0x35, 0x2D,
                               0x20, 0x8F, 0xD6, 0xD6, 0xD5, 0xD6, 0x31, 0xB1};
  EXPECT_EQ(CodecPageIV(1000000), IV1000000);
}

TEST(CodecPageTransformTest, EncryptsWithAes128CbcAndRoundTrips) {
  std::vector<uint8_t> Plain(32);
  std::iota(Plain.begin(), Plain.end(), 0);
  const std::vector<uint8_t> Expected = {0x59, 0x1F, 0xB2, 0xBC, 0xE9, 0x51, 0xB3, 0xEC,
                                         0x7C, 0xDC, 0x7F, 0xAF, 0x5F, 0x3E, 0xE7, 0xE9,
                                         0x1D, 0x48, 0x55, 0x93, 0xA0, 0xE3, 0x7E, 0x2E,
                                         0xAD, 0x51, 0x4C, 0x20, 0xE4, 0x1B, 0xF7, 0x26};
  std::vector<uint8_t> Cipher(32);
  CodecEncryptPage(SecretKey, 1, Plain.data(), Cipher.data(), Cipher.size());
  EXPECT_EQ(Cipher, Expected);

  // A CBC prefix decrypts on its own: partial reads of page 1 rely on it.
  std::vector<uint8_t> Prefix(Cipher.begin(), Cipher.begin() + 16);
  CodecDecryptPage(SecretKey, 1, Prefix.data(), Prefix.size());
  EXPECT_TRUE(std::equal(Prefix.begin(), Prefix.end(), Plain.begin()));

  CodecDecryptPage(SecretKey, 1, Cipher.data(), Cipher.size());
  EXPECT_EQ(Cipher, Plain);
}

// A page decrypted from a separate buffer chains each block to the cipher
// block before it, the first to the page's IV, and leaves the source as it
// was; a decrypter made once serves page after page.
TEST(CodecPageTransformTest, DecrypterReadsIntoAnotherBufferAgainAndAgain) {
  std::vector<uint8_t> Plain(4096);
  std::iota(Plain.begin(), Plain.end(), 7);
  std::vector<uint8_t> Cipher(Plain.size());
  CodecEncryptPage(SecretKey, 5, Plain.data(), Cipher.data(), Cipher.size());
  const std::vector<uint8_t> Stored = Cipher;
  const TCodecPageDecrypter Decrypter(SecretKey, 5);
  for (int Round = 0; Round < 2; ++Round) {
    std::vector<uint8_t> Out(Plain.size());
    Decrypter.Decrypt(Cipher.data(), Out.data(), Out.size());
    EXPECT_EQ(Out, Plain) << Round;
    EXPECT_EQ(Cipher, Stored) << Round;
  }
  Decrypter.Decrypt(Cipher.data(), Cipher.data(), Cipher.size());
  EXPECT_EQ(Cipher, Plain);
}

// The vector path against nettle's AES-128-CBC, on random keys and text:
// whole groups of sixteen blocks, the blocks left over after them, a
// single block, and the same buffer as source and target.
TEST(CodecVectorAesTest, DecryptsAsNettleDoes) {
  if (!CodecVectorAesAvailable())
    GTEST_SKIP() << "no vector AES on this processor";
  std::mt19937 Random(7);
  auto RandomBytes = [&](size_t Size) {
    std::vector<uint8_t> Bytes(Size);
    for (uint8_t &B : Bytes)
      B = uint8_t(Random());
    return Bytes;
  };
  for (const size_t Size : {16, 48, 240, 256, 272, 512, 4096, 4096 + 208, 65536}) {
    const std::vector<uint8_t> Key = RandomBytes(16);
    const std::vector<uint8_t> IV = RandomBytes(16);
    const std::vector<uint8_t> Cipher = RandomBytes(Size);
    aes128_ctx Nettle;
    aes128_set_decrypt_key(&Nettle, Key.data());
    std::vector<uint8_t> Expected(Size);
    std::vector<uint8_t> Chain = IV;
    cbc_decrypt(&Nettle, reinterpret_cast<nettle_cipher_func *>(aes128_decrypt), AES_BLOCK_SIZE,
                Chain.data(), Size, Expected.data(), Cipher.data());

    TCodecAesRounds Rounds;
    CodecVectorAesDecryptionRounds(Key.data(), Rounds);
    std::vector<uint8_t> Out(Size);
    CodecVectorAesCbcDecrypt(Rounds, IV.data(), Cipher.data(), Out.data(), Size);
    EXPECT_EQ(Out, Expected) << Size;
    std::vector<uint8_t> InPlace = Cipher;
    CodecVectorAesCbcDecrypt(Rounds, IV.data(), InPlace.data(), InPlace.data(), Size);
    EXPECT_EQ(InPlace, Expected) << Size;
  }
}

} // namespace
