// Fixtures for the tests of what is kept in a settings table: a fresh
// database file that holds only the default table, with a TDBIni on it, and a
// scope that switches the user's locale to one with a decimal comma (the
// float text forms must not follow it).
#pragma once

#include "base/db/quivet_dbini.h"
#include "base/db/sqlite3wrap.h"
#include "testenv.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>

class SettingsTableTest : public ::testing::Test {
protected:
  void SetUp() override {
    const QString file = qvtest::makeTempDir(QStringLiteral("ini")) + QStringLiteral("/s.db");
    ASSERT_TRUE(db.Open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    ASSERT_TRUE(TDBIni::CreateDefaultTable(db));
    ini = std::make_unique<TDBIni>(&db);
  }

  TSQLite3Database db;
  std::unique_ptr<TDBIni> ini;
};

class CommaLocale {
public:
  CommaLocale() {
    const char *previous = std::setlocale(LC_NUMERIC, nullptr);
    fSaved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  }
  ~CommaLocale() {
    std::setlocale(LC_NUMERIC, fSaved.c_str());
    QLocale::setDefault(QLocale::c());
  }
  CommaLocale(const CommaLocale &) = delete;
  CommaLocale &operator=(const CommaLocale &) = delete;

private:
  std::string fSaved;
};
