// Texts decoded or copied onto shared blocks behave as the strings fromUtf8
// makes:
// the same text for every byte sequence, a 0 after the data, independent
// copies and changes, and a life of their own after the blocks object and
// the other texts are gone (the leak checker of the test build sees a block
// that is never freed, the address checker a text read after its block).
// Each holds on the small blocks of a load that expects nothing and on the
// large blocks of a load that expects much, whose texts start on a huge page.
#include "base/store/tloadtextblocks.h"

#include "base/model/hugepages.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// UTF-16 units a load expects: none, and enough for blocks of huge pages.
const qsizetype ExpectedUnits[] = {0, qsizetype(3) << 20};

bool StartsHugePage(const QString &AText) {
  return reinterpret_cast<uintptr_t>(AText.utf16()) % HugePageBytes == 0;
}

} // namespace

TEST(LoadTextBlocks, DecodesEveryByteSequenceAsFromUtf8AndCopiesItsText) {
  const QByteArray cases[] = {
      QByteArray("Note title number 12345"),
      QByteArray("\xe7\xac\x94\xe8\xae\xb0 \xe4\xb8\x80"),          // Chinese
      QByteArray("\xf0\x9f\x98\x80 outside the basic plane"),       // a surrogate pair
      QByteArray("\xef\xbb\xbfstarts with a byte order mark"),      // dropped, as fromUtf8 drops it
      QByteArray("bad \xff\xfe bytes and a cut sequence \xe7\xac"), // replaced
      QByteArray("\xe7\xac"),                                       // a cut sequence alone
      QByteArray("a 0 inside\0after", 16),
      QByteArray(5000, 'x'), // larger than a text on a block
  };
  for (const qsizetype expected : ExpectedUnits) {
    TLoadTextBlocks blocks(expected);
    for (int round = 0; round < 2; ++round) { // the second round after a cut sequence
      for (const QByteArray &bytes : cases) {
        const QString text = blocks.Decode(bytes.constData(), bytes.size());
        EXPECT_EQ(text, QString::fromUtf8(bytes)) << bytes.toHex().constData() << " " << expected;
        EXPECT_EQ(text.utf16()[text.size()], u'\0');
        const QString copy = blocks.Copy(text);
        EXPECT_EQ(copy, text);
        EXPECT_NE(copy.utf16(), text.utf16());
        EXPECT_EQ(copy.utf16()[copy.size()], u'\0');
      }
    }
    EXPECT_TRUE(blocks.Decode(nullptr, 0).isNull());
    EXPECT_TRUE(blocks.Decode("", 0).isNull());
    EXPECT_TRUE(blocks.Copy(QString()).isNull());
  }
}

TEST(LoadTextBlocks, TextsOutliveTheirBlocksAndChangeApart) {
  // Enough texts to fill several blocks.
  constexpr int Count = 20000;
  for (const qsizetype expected : ExpectedUnits) {
    std::vector<QString> texts;
    {
      TLoadTextBlocks blocks(expected);
      for (int i = 0; i < Count; ++i) {
        const QByteArray bytes = "text " + QByteArray::number(i);
        texts.push_back(blocks.Decode(bytes.constData(), bytes.size()));
      }
    }
    EXPECT_EQ(StartsHugePage(texts[0]), expected > 0);
    texts[1].append(QStringLiteral(" changed"));
    texts[2][0] = u'T';
    QString copy = texts[3];
    copy.append(u'!');
    EXPECT_EQ(texts[0], QStringLiteral("text 0"));
    EXPECT_EQ(texts[1], QStringLiteral("text 1 changed"));
    EXPECT_EQ(texts[2], QStringLiteral("Text 2"));
    EXPECT_EQ(texts[3], QStringLiteral("text 3"));
    EXPECT_EQ(copy, QStringLiteral("text 3!"));
    for (int i = 4; i < Count; ++i)
      ASSERT_EQ(texts[size_t(i)], QStringLiteral("text %1").arg(i));
  }
}

TEST(LoadTextBlocks, TheLastTextOnABlockChangesInPlaceOrGrowsOutOfIt) {
  for (const qsizetype expected : ExpectedUnits) {
    QString first;
    {
      TLoadTextBlocks blocks(expected);
      first = blocks.Decode("first", 5);
      const QString second = blocks.Decode("second", 6);
      EXPECT_EQ(second, QStringLiteral("second"));
    }
    // Alone on its block now: the change may write over where "second" was,
    // and on a large block before the text, where no text was.
    first.append(QString(10, u'y'));
    first.prepend(QStringLiteral("the "));
    first.append(QString(40000, u'z'));
    EXPECT_EQ(first, QStringLiteral("the first") + QString(10, u'y') + QString(40000, u'z'));
  }
}
