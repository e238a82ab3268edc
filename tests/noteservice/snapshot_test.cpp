// The snapshot service the share commands ask for a note's picture.
#include "noteservicefixture.h"

namespace {

TEST_F(NoteServiceTest, SnapshotsNameAPictureOfTheCallersOwnNote) {
  createNote(0);
  const std::string id = noteId(0).toStdString();
  const Reply plain = client->get("/snapshot/" + id, token);
  EXPECT_EQ(plain.status, 200) << plain.body;
  EXPECT_TRUE(plain.body.find("/snapshot-picture/" + id + ".png") != std::string::npos)
      << plain.body;
  // The size is one more path segment and comes back in the picture's name: 500x800 gives
  // 500x800.png below the note's id.
  const Reply sized = client->get("/snapshot/" + id + "/500x800", token);
  EXPECT_EQ(sized.status, 200);
  EXPECT_TRUE(sized.body.find("/snapshot-picture/" + id + "/500x800.png") != std::string::npos)
      << sized.body;

  EXPECT_EQ(client->get("/snapshot/" + id).status, 401);
  EXPECT_EQ(client->get("/snapshot/" + noteId(1).toStdString(), token).status, 404);
  // A second account gets the same 404 as for a note that was not created, so the answer does not
  // tell it that the note exists.
  const std::string other = client->signUp("bob@example.org");
  EXPECT_EQ(client->get("/snapshot/" + id, other).status, 404);
}

} // namespace
