// The agent's category operations against the real local note service: a
// new category under a new parent creates the parent first; an update of a
// nested category keeps its direct parent on the service; delete is done on
// 2xx and on 404.
#include "noteservice_fixture.h"

#include <QJsonArray>

namespace {

class RemoteCategoriesTest : public NoteServiceTest {
protected:
  // The category exists only in the client's store after this; a test sends it with an agent call
  // of its own.
  PRT_Category NewCategory(ServiceClient &AClient, PRT_Category AParent, const QString &AName) {
    PRT_Category category = AClient.Cats().NewCategory(AParent);
    category->RemoteInfo.CategoryName = AName;
    return category;
  }

  // The service's category list as the metadata read gives it: id -> parentId.
  QHash<QString, QString> ServiceParents(ServiceClient &AClient) {
    // A session apart from the agent's calls, so the result is what the service holds and not what
    // the client has noted in its own store.
    THttpSession session(&fApp);
    session.AddHeader(AClient.User.AuthHeader());
    QJsonValue reply;
    session.Get(fNet->DefApiProto() + fNet->quivet_sync_site() +
                    QStringLiteral("/v1.2/metadata-and-note-categories?r=1"),
                reply);
    QHash<QString, QString> parents;
    // A reply that is no object, or has no categories array, gives an empty hash, because Qt's
    // toObject and toArray then return empty values.
    for (const QJsonValue &category : reply.toObject().value(QLatin1String("categories")).toArray())
      parents.insert(category[QLatin1String("id")].toString(),
                     category[QLatin1String("parentId")].toString());
    return parents;
  }
};

TEST_F(RemoteCategoriesTest, NestedCategoriesKeepTheirDirectParents) {
  auto a = NewClient();
  PRT_Category top = NewCategory(*a, a->Cats().PrivateRoot(), QStringLiteral("top"));
  PRT_Category middle = NewCategory(*a, top, QStringLiteral("middle"));
  PRT_Category leaf = NewCategory(*a, middle, QStringLiteral("leaf"));
  THttpResponse response;
  // Only the leaf is passed in. Its two parents are new as well, so the agent has to create top,
  // then middle, then leaf, since each child needs the id the service knows its parent by.
  ASSERT_TRUE(a->Agent.CreateRemoteCategory(nullptr, nullptr, &response, leaf))
      << response.ResponseCode;
  for (PRT_Category category : {top, middle, leaf}) {
    EXPECT_FALSE(category->RemoteInfo.QuivetRemoteID.isEmpty());
    EXPECT_EQ(category->LocalInfo.SyncOp, soLocalNone);
  }
  QHash<QString, QString> parents = ServiceParents(*a);
  EXPECT_EQ(parents.value(leaf->RemoteInfo.QuivetRemoteID), middle->RemoteInfo.QuivetRemoteID);
  EXPECT_EQ(parents.value(middle->RemoteInfo.QuivetRemoteID), top->RemoteInfo.QuivetRemoteID);
  // Top hangs directly under the private root, which the service shows as an empty parentId.
  EXPECT_TRUE(parents.value(top->RemoteInfo.QuivetRemoteID).isEmpty());

  leaf->RemoteInfo.CategoryName = QStringLiteral("leaf renamed");
  // Copied first, because the update writes the new version into the same field.
  const QString before = leaf->RemoteInfo.QuivetRemoteVersion;
  ASSERT_TRUE(a->Agent.UpdateRemoteCategory(nullptr, nullptr, &response, leaf));
  EXPECT_NE(leaf->RemoteInfo.QuivetRemoteVersion, before);
  // The hash is a snapshot from before the update, so it has to be read again.
  parents = ServiceParents(*a);
  EXPECT_EQ(parents.value(leaf->RemoteInfo.QuivetRemoteID), middle->RemoteInfo.QuivetRemoteID)
      << "an update does not move the category up the tree";
}

TEST_F(RemoteCategoriesTest, StaleVersionsAreRefusedAndDeletesAreDoneOnNotFound) {
  auto a = NewClient();
  PRT_Category category = NewCategory(*a, a->Cats().PrivateRoot(), QStringLiteral("c"));
  ASSERT_TRUE(a->Agent.CreateRemoteCategory(nullptr, nullptr, nullptr, category));
  // The update below brings a newer version, which leaves two to work with: the one from the
  // create is now out of date, the one from the update is valid.
  const QString stale = category->RemoteInfo.QuivetRemoteVersion;
  ASSERT_TRUE(a->Agent.UpdateRemoteCategory(nullptr, nullptr, nullptr, category));
  const QString current = category->RemoteInfo.QuivetRemoteVersion;

  // Puts the client in the state of one that missed the last update.
  category->RemoteInfo.QuivetRemoteVersion = stale;
  // Marks a pending change, so that the check below can tell a refused update, which keeps the
  // mark, from a finished one, which would clear it.
  SetCategorySyncOp(category->LocalInfo, soLocalUpdate);
  EXPECT_FALSE(a->Agent.UpdateRemoteCategory(nullptr, nullptr, nullptr, category));
  EXPECT_EQ(category->LocalInfo.SyncOp, soLocalUpdate) << "left as it was";
  EXPECT_EQ(category->RemoteInfo.QuivetRemoteVersion, stale);
  THttpResponse response;
  // A delete is bound to the version too: with the old one the service answers 412 and keeps the
  // category.
  EXPECT_FALSE(a->Agent.DeleteRemoteCategory(nullptr, nullptr, &response, category));
  EXPECT_EQ(response.ResponseCode, 412);

  category->RemoteInfo.QuivetRemoteVersion = current;
  EXPECT_TRUE(a->Agent.DeleteRemoteCategory(nullptr, nullptr, nullptr, category));
  EXPECT_FALSE(ServiceParents(*a).contains(category->RemoteInfo.QuivetRemoteID));
  // The category is already gone, so the service answers 404, and the agent still returns true:
  // the wanted state is reached.
  EXPECT_TRUE(a->Agent.DeleteRemoteCategory(nullptr, nullptr, &response, category));
  EXPECT_EQ(response.ResponseCode, 404);
}

} // namespace
