// The files a "sendto" command line hands to the client: the running copy
// that receives them works in another folder, so each goes as an absolute
// path.
#include "app/tqvapp.h"

#include "testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Changes the working folder for the life of the object.
class TWorkingFolder {
public:
  explicit TWorkingFolder(const QString &AFolder) : fBefore(QDir::currentPath()) {
    QDir::setCurrent(AFolder);
  }
  ~TWorkingFolder() { QDir::setCurrent(fBefore); }

private:
  QString fBefore;
};

void MakeFile(const QString &APath) {
  QFile file(APath);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << APath.toStdString();
  file.write("x");
}

} // namespace

TEST(SendToFilesTest, NamesRelativeToTheWorkingFolderBecomeAbsoluteAndNonFilesAreLeftOut) {
  const QString folder = qvtest::makeTempDir(QStringLiteral("sendto"));
  ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("页面")));
  ASSERT_NO_FATAL_FAILURE(MakeFile(folder + QStringLiteral("/页面/page.html")));
  ASSERT_NO_FATAL_FAILURE(MakeFile(folder + QStringLiteral("/中文名字.pdf")));
  const TWorkingFolder inside(folder);
  const QString absolute = folder + QStringLiteral("/中文名字.pdf");

  EXPECT_EQ(SendToFiles({QStringLiteral("sendto"), QStringLiteral("页面/page.html"),
                         QStringLiteral("missing.txt"), QStringLiteral("页面"), absolute}),
            QStringList({folder + QStringLiteral("/页面/page.html"), absolute}));
  EXPECT_EQ(SendToFiles({QStringLiteral("-SendTo"), QStringLiteral("./中文名字.pdf")}),
            QStringList({absolute}));
  EXPECT_TRUE(SendToFiles({QStringLiteral("tray"), absolute}).isEmpty())
      << "only a first sendto argument hands files over";
  EXPECT_TRUE(SendToFiles({}).isEmpty());
}
