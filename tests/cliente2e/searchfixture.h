// The assembled client with the real indexer (QVFinder) installed beside
// it as a package puts it, and the main window's search box as a person
// uses it: what is typed there, and what the list and its not-found notice
// show.
#pragma once

#include "clientfixture.h"

#include <QTest>

class ClientWithIndexer : public ClientEndToEnd {
protected:
  void SetUp() override {
    InstallIndexer();
    ClientEndToEnd::SetUp();
  }

  // The indexer in the version's folder, where an unpacked installation
  // keeps it and the client looks for it first.
  static void InstallIndexer() {
    QCoreApplication::setApplicationVersion(QStringLiteral(QUIVET_VERSION));
    TSystemSettings settings;
    TQVAppPath path([] { return QStringLiteral(QUIVET_VERSION); }, &settings);
    path.EnsureV90AppDataRootPath();
    const QString version = path.GetQVV90AppVerDataPath();
    ASSERT_TRUE(QDir().mkpath(version));
    ASSERT_TRUE(QFile::link(QStringLiteral(QVFINDER_PATH),
                            version + QLatin1String(TQVAppPath::FinderFileName)));
  }

  TfrmMain *Main() const { return dynamic_cast<TfrmMain *>(UI()->MainForm()); }
  QLineEdit *SearchBox() const {
    return qobject_cast<QLineEdit *>(Main()->Control(QStringLiteral("edtSearch")));
  }
  bool NotFoundShown() const {
    QWidget *notice = Main()->Control(QStringLiteral("rtNotFind"));
    return notice && notice->isVisible();
  }
  // Types AText into the search box as a person does, after emptying it.
  void TypeSearch(const QString &AText) {
    SearchBox()->clear();
    QTest::keyClicks(SearchBox(), AText);
  }
};
