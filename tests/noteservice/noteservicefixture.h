// One fresh service process per test (state in memory), a client for it and
// a signed-up account.
#pragma once

#include "serviceclient.h"

#include "base/model/global_id.h"

#include <array>

#include <gtest/gtest.h>

class NoteServiceTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(service.start(QStringLiteral(NOTESERVICE_PATH), {QStringLiteral("--memory")}))
        << service.errorText().toStdString();
    client = std::make_unique<ServiceClient>(service);
    token = client->signUp("ann@example.org");
    ASSERT_FALSE(token.empty());
  }

  // Note ids of the form the client makes, fixed for the test.
  QString noteId(int n) const { return noteIds[size_t(n)]; }

  QJsonObject createNote(int n, const QString &content = QStringLiteral("<p>body</p>")) {
    const Reply r = client->post(
        "/v2/note",
        {{"globalId", noteId(n)}, {"title", "t"}, {"content", content}, {"tags", QJsonArray{"x"}}},
        token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.object();
  }

  qvtest::NoteServiceProcess service;
  std::unique_ptr<ServiceClient> client;
  std::string token;
  const std::array<QString, 2> noteIds{NewNoteGlobalID(), NewNoteGlobalID()};
};
