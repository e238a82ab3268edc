// Editor commands, the view's scripts, templates and sharing.
#include "editor_fixture.h"

#include "ui/editor/quivet_template.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>

namespace {

// Runs the editor's commands against a fake page and checks what leaves the editor: scripts,
// commands to the editing frame, stored bodies, printed pages and share addresses. The base
// fixture shows one note and swaps the clipboard for an object of its own. A test sets PageHtml to
// the body the page will report and calls Edit to announce a change, and the editor reads that
// body when it saves. The template tests add a folder of files on disk, and the view tests show
// notes of their own.
class CommandTest : public EditorTest {
protected:
  void SetUp() override {
    EditorTest::SetUp();
    note = MakeNote(QStringLiteral("Plan"), QStringLiteral("<p>plan</p>"));
    fEditor->SetNote(note);
    // Hands out the address of a member, so a test can change the clipboard's contents at any time
    // without replacing the callback.
    fEditor->EditCore()->ClipboardData = [this] { return &clipboard; };
    TakeScripts();
  }
  // The editing area is a frame of its own inside the page, found by name; the fake keeps the
  // commands it was given.
  QStringList EditFrameCommands() {
    auto *frame = static_cast<TFakeFrame *>(Page()->GetFrame(QStringLiteral("ueditor_0")).get());
    return frame->Commands;
  }

  PRT_Note note = nullptr;
  QMimeData clipboard;
};

TEST_F(CommandTest, TheContextMenu) {
  QList<TEditorMenuItem> shown;
  fEditor->UIDoShowPopupMenu = [&shown](const QList<TEditorMenuItem> &items) { shown = items; };
  fEditor->DoEditorPopupMenu(QStringLiteral("12"));
  // Caption and hint are joined by a bar, so one list comparison covers texts, shortcuts and
  // order.
  QStringList captions;
  for (const TEditorMenuItem &item : shown)
    captions << item.Caption + (item.Hint.isEmpty() ? QString() : QLatin1Char('|') + item.Hint);
  EXPECT_EQ(captions,
            (QStringList{"复制", "剪切", "粘贴", "纯文本粘贴|Ctrl+T", "搜索|Ctrl+F", "删除", "全选",
                         "-", "清除格式", "插入时间|Ctrl+D", "-", "全屏", "字数:12"}));
  // The count is shown once.
  EXPECT_EQ(fEditor->EditorMenuItems().last().Caption, QStringLiteral("字数:"));
  bool full = true;
  // Turns on the full-screen answer, which changes both the caption of that item and its hint.
  fEditor->Data().UIDoGetIsFullScreen = [&full] { return full; };
  const auto items = fEditor->EditorMenuItems();
  // Separators count as items, so the full-screen entry, after two of them, has index 11.
  EXPECT_EQ(items[11].Caption + items[11].Hint, QStringLiteral("取消全屏F11"));

  // The actions reach the page.
  shown[9].Action(); // insert time
  shown[8].Action(); // clear format
  const QStringList scripts = TakeScripts();
  // Stops the test here if the scripts are missing, since the next check indexes into the list.
  ASSERT_GE(scripts.size(), 2);
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^insertHtml\\('\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d'\\);$"))
          .match(scripts[0])
          .hasMatch())
      << scripts[0].toStdString();
  EXPECT_TRUE(scripts.contains(QStringLiteral("removeFormat();")));
  EXPECT_TRUE(scripts.contains(QStringLiteral("focusEditor();")));
  // The inserted text above holds the current time, so only its shape can be matched. A fixed time
  // checks the digits, with zeros filling up 3, 5, 7 and 8.
  EXPECT_EQ(TQVUIEditor::DateInsertText(QDateTime(QDate(2024, 3, 5), QTime(7, 8))),
            QStringLiteral("2024-03-05 07:08"));
}

TEST_F(CommandTest, PasteRules) {
  // The CR LF pair is one line break, the empty line becomes a paragraph with one &nbsp; to give
  // it height, and a tab turns into two.
  EXPECT_EQ(TQVEditorCore::PlainTextToHtml(QStringLiteral("a<b\r\n\n\tx")),
            QStringLiteral("<p>a&lt;b</p><p>&nbsp;</p><p>&nbsp;&nbsp;x</p>"));
  // The apostrophe would end the script's string literal, so it has to arrive at the page with a
  // backslash before it.
  clipboard.setText(QStringLiteral("it's"));
  fEditor->EditCore()->DoTextPaste();
  EXPECT_EQ(TakeScripts(), QStringList{QStringLiteral("insertHtml('<p>it\\'s</p>');")});

  // Keyboard paste of text or HTML is the page's; the menu's goes through
  // the editing frame.
  EXPECT_FALSE(fEditor->EditCore()->DoPaste(true));
  EXPECT_TRUE(EditFrameCommands().isEmpty());
  EXPECT_TRUE(fEditor->EditCore()->DoPaste(false));
  EXPECT_EQ(EditFrameCommands(), QStringList{QStringLiteral("paste")});

  // Web content records its source address once.
  clipboard.setHtml(QStringLiteral("Version:0.9\r\nSourceURL:https://a.test/page\r\n<b>x</b>"));
  EXPECT_FALSE(fEditor->EditCore()->DoPaste(true));
  EXPECT_EQ(note->RemoteInfo.SourceUrl, QStringLiteral("https://a.test/page"));
  // The note already has a source address by now, and a later paste from another page must not
  // replace it.
  clipboard.setHtml(QStringLiteral("SourceURL:https://b.test/\r\n"));
  fEditor->EditCore()->DoPaste(true);
  EXPECT_EQ(note->RemoteInfo.SourceUrl, QStringLiteral("https://a.test/page"));

  // A picture of no size inserts nothing.
  QMimeData empty;
  // The clipboard claims to hold an image, but the image is null, so testing for the format alone
  // is not enough.
  empty.setImageData(QImage());
  fEditor->EditCore()->ClipboardData = [&empty] { return &empty; };
  fEditor->EditCore()->InsertImageFromClipboard();
  EXPECT_EQ(fEditor->NoteAttachs().FirstAttach, nullptr);
  EXPECT_EQ(TQVEditorCore::ClipboardPictureName(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 10))),
            QStringLiteral("剪贴板20240705070809010.jpg"));
}

TEST_F(CommandTest, APlainTextCopyLeavesTheNoteAlone) {
  fEditor->ConvertTxtFormatEvent(nullptr);
  PRT_Note copy = fEditor->Note();
  // The conversion puts the copy on show in place of the original, so from here on the save works
  // on the copy.
  ASSERT_NE(copy, note);
  EXPECT_EQ(copy->RemoteInfo.NoteTitle, QStringLiteral("Plan(txt纯文本)"));
  EXPECT_TRUE(TakeScripts().contains(QStringLiteral("convertTxtFormat();")));
  EXPECT_TRUE(fUI.Hints.contains(QStringLiteral("ask:ConfirmNoteConvertTxt")));
  // Stands for what the page reports after the conversion; the save must write it to the copy
  // while the original keeps its markup.
  PageHtml = QStringLiteral("plan");
  fEditor->SaveCurrentNote(false);
  EXPECT_EQ(StoredBody(copy), QStringLiteral("plan"));
  EXPECT_EQ(StoredBody(note), QStringLiteral("<p>plan</p>"));
  EXPECT_EQ(note->RemoteInfo.NoteTitle, QStringLiteral("Plan"));
}

// The print control gets a page that stands alone: the note's pictures
// inlined from the store, whatever address the markup names them by.
TEST_F(CommandTest, PrintingHandsTheControlThePageWithItsPicturesInlined) {
  QImage image(6, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  PRT_Attach picture = fEditor->DoInsertImageAttach(note, image, QStringLiteral("p.png"));
  ASSERT_TRUE(picture);
  const QString url = fEditor->AttachUrl(picture);
  // The note's own picture stands in single quotes and a foreign one in double quotes. Only the
  // first may be inlined, and the quotes of each must stay as they were.
  PageHtml =
      QStringLiteral("<p>printed</p><img src='%1'><img src=\"https://else.test/x.png\">").arg(url);
  Edit(PageHtml);
  fEditor->SaveCurrentNote(false);
  QByteArray printed;
  // Catches the page instead of printing it, and returns a null pointer as there is no control to
  // hand back.
  fEditor->OnPrintDocument = [&printed](const QByteArray &AHtml) {
    printed = AHtml;
    return std::unique_ptr<QObject>();
  };
  fEditor->PrintNoteEvent(nullptr);
  EXPECT_TRUE(printed.startsWith("<!doctype html><html><head><style></style></head><body>"
                                 "<p>printed</p><img src='data:image/png;base64,"))
      << printed.toStdString();
  EXPECT_FALSE(printed.contains(url.toUtf8()));
  EXPECT_TRUE(printed.contains("<img src=\"https://else.test/x.png\">"));
}

// The pictures are the note's as the store holds them when it prints: one
// whose row was stored after the note was shown (as an import stores it)
// is printed too.
TEST_F(CommandTest, PrintingInlinesAPictureStoredAfterTheNoteWasShown) {
  const QByteArray png = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADE"
                                                "lEQVQI12P4z8AAAAMBAQAYJ6fmAAAAAElFTkSuQmCC");
  // Goes straight to the store, past the shown note's list, so that list knows nothing of this
  // picture when printing starts.
  PRT_Attach attach = Attachs().NewAttach(note, chgNew, 0);
  attach->LocalInfo.NoteID = note->BaseObj.ObjMemID;
  attach->RemoteInfo.AttachName = QStringLiteral("g.png");
  ASSERT_TRUE(Attachs().WriteAttachData(attach->BaseObj.ObjMemID, png));
  Attachs().SaveChange(nullptr, attach);
  // The address needs the global id, so it is built before the attachment is released in the next
  // line.
  const QString url = QStringLiteral("https://files.example.test/") + attach->Global_ID;
  Attachs().FreeAttach(nullptr, attach);
  // The content object has to exist before a body can be put into it.
  EnsureNoteContentAccess(note->RemoteInfo, note);
  // The attribute is in capitals, which HTML allows; printing must recognise it and leave its
  // spelling alone.
  note->RemoteInfo.ContentAccess->NoteContent = QStringLiteral("<img SRC=\"%1\"/>").arg(url);
  ASSERT_TRUE(Notes().SaveNoteContent(note, true, 0));
  QByteArray printed;
  fEditor->OnPrintDocument = [&printed](const QByteArray &AHtml) {
    printed = AHtml;
    return std::unique_ptr<QObject>();
  };
  fEditor->PrintNoteEvent(nullptr);
  EXPECT_TRUE(printed.contains("<img SRC=\"data:image/png;base64," + png.toBase64() + "\"/>"))
      << printed.toStdString();
}

// A print shows what the editor shows: text typed and not yet stored is
// stored first and printed, not the body stored before it.
TEST_F(CommandTest, PrintingPrintsWhatWasTypedLast) {
  PageHtml = QStringLiteral("<p>plan</p><p>typed just now</p>");
  // Announces the change without a save, so the store still holds the old body when printing
  // begins.
  Edit(PageHtml);
  QByteArray printed;
  fEditor->OnPrintDocument = [&printed](const QByteArray &AHtml) {
    printed = AHtml;
    return std::unique_ptr<QObject>();
  };
  fEditor->PrintNoteEvent(nullptr);
  EXPECT_TRUE(printed.contains("<p>typed just now</p>")) << printed.toStdString();
  EXPECT_EQ(StoredBody(note), PageHtml);
}

using ViewTest = EditorTest;

TEST_F(ViewTest, TheFontFollowsEveryLoadAndTheTemplateScriptTheFirst) {
  // The quotes in the font name check that it is escaped inside the script's string literal.
  fUser.Settings.EditorFontName = QStringLiteral("Noto 'Sans'");
  fUser.Settings.EditorFontSize = 16;
  PRT_Note a = MakeNote(QStringLiteral("A"), QStringLiteral("<p>a</p>"));
  PRT_Note b = MakeNote(QStringLiteral("B"), QStringLiteral("<p>b</p>"));
  for (PRT_Note n : {a, b}) {
    fEditor->SetNote(n);
    // The font scripts follow through the UI queue.
    QCoreApplication::processEvents();
  }
  // Two notes are loaded, so each font script is expected twice, while the template script is
  // expected only once for the view.
  EXPECT_EQ(Scripts.count(QStringLiteral("setFont('Noto \\'Sans\\'')")), 2);
  EXPECT_EQ(Scripts.count(QStringLiteral("setFontSize('16px')")), 2);
  EXPECT_EQ(Scripts.count(
                QStringLiteral("loadTemplateScriptFile('third-party\\\\c_quivettemplate.js');")),
            1);
}

// --- templates --------------------------------------------------------------------------

class TemplateTest : public CommandTest {
protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The path ends in a slash, because file names are appended to it directly.
    root = qvtest::makeTempDir(QStringLiteral("tpl")) + QLatin1Char('/');
    // gone.js and gone.css are named here but not created, so the tests can see that listed files
    // which do not exist are left out.
    Write(QStringLiteral("template.cfg"),
          R"({"name":"todo","new_note":{"files":{"js_files":["a.js","b.js","gone.js"],
              "css_files":["gone.css"]},"new_content_file":"body.html"}})");
    Write(QStringLiteral("a.js"), "A");
    Write(QStringLiteral("b.js"), "B");
    Write(QStringLiteral("body.html"), "<p>start</p>");
    QDir().mkpath(root + QStringLiteral("img"));
    Write(QStringLiteral("img/p.png"), "P");
    // Lies beside the template folder, one level up, as the target for the paths that try to leave
    // it.
    Write(QStringLiteral("../secret.txt"), "S");
    // The files have to be in place first. The configuration is then loaded and the mode set
    // before the editor receives the template.
    tpl.LoadTemplateConfig(root + QStringLiteral("template.cfg"));
    tpl.SetMode(tpModeNew);
    fEditor->SetNoteTemplate(&tpl);
  }
  void Write(const QString &AName, const QByteArray &AData) {
    QFile f(root + AName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AData);
  }
  QByteArray Stream(const QString &AUrl) {
    auto s = fEditor->DoGetNoteTemplateStream(AUrl);
    return s ? s->readAll() : QByteArray("<nil>");
  }

  QString root;
  TNoteTemplate tpl;
};

TEST_F(TemplateTest, TheConfigurationIsReadFromAFileOrItsFolder) {
  ASSERT_NE(tpl.TemplateInfo(), nullptr);
  EXPECT_EQ(tpl.RootResPath(), root);
  TQVTemplateInfo byFolder;
  // The folder alone is enough; template.cfg is looked for inside it.
  EXPECT_TRUE(LoadTemplateInfo(&byFolder, root));
  EXPECT_EQ(byFolder.name, QStringLiteral("todo"));
  // Valid JSON with a caption but an empty name, which is refused just as text that is not JSON
  // is.
  Write(QStringLiteral("template.cfg"), R"({"name":"","caption":"x"})");
  TQVTemplateInfo unnamed;
  EXPECT_FALSE(LoadTemplateInfo(&unnamed, root));
  Write(QStringLiteral("template.cfg"), "{not json");
  EXPECT_FALSE(LoadTemplateInfo(&unnamed, root));
}

TEST_F(TemplateTest, ResourcesStayInsideTheTemplateFolder) {
  // The host part has to be the template's name, and a query is ignored. The spelling %2E%2E is an
  // encoded "..", so the check on leaving the folder must hold for the decoded path.
  const struct {
    QString url;
    QByteArray bytes;
  } cases[] = {
      {QStringLiteral("qvtemplate://todo/img/p.png"), "P"},
      {QStringLiteral("qvtemplate://todo/img/p.png?v=2"), "P"},
      {QStringLiteral("qvtemplate://todo/a.js"), "A"},
      {QStringLiteral("qvtemplate://other/a.js"), "<nil>"},
      {QStringLiteral("qvtemplate://todo/../secret.txt"), "<nil>"},
      {QStringLiteral("qvtemplate://todo/img/%2E%2E/%2E%2E/secret.txt"), "<nil>"},
      {QStringLiteral("qvtemplate://todo/missing.js"), "<nil>"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Stream(c.url), c.bytes) << c.url.toStdString();
  // Template scripts may write paths with backslashes; they are taken as separators here.
  EXPECT_EQ(fEditor->DoTemplateLoadResData(QStringLiteral("img\\p.png")), QStringLiteral("P"));
  EXPECT_EQ(fEditor->DoTemplateLoadResData(QStringLiteral("../secret.txt")), QString());
  EXPECT_EQ(fEditor->DoTemplateGetResUrl(QStringLiteral("/etc/passwd")), QString());
  EXPECT_EQ(fEditor->DoTemplateGetNoteContent(), QStringLiteral("<p>start</p>"));
  // The same path rule applies to attaching: the outside file gives an empty string, a file of the
  // template gives the new attachment's address.
  EXPECT_EQ(fEditor->DoTemplateAddAttach(QStringLiteral("../secret.txt"), QString()), QString());
  EXPECT_TRUE(fEditor->DoTemplateAddAttach(QStringLiteral("a.js"), QString())
                  .startsWith(QLatin1String("https://files.example.test/")));
}

TEST_F(TemplateTest, TemplateDataIsOneAttachmentPerKey) {
  // Blanks around the key are cut off, so both calls mean the same entry and the second replaces
  // the first. The Chinese text also checks that the encoding survives saving and loading.
  fEditor->DoTemplateSaveDataTo(QStringLiteral(" list "), QStringLiteral("one"));
  fEditor->DoTemplateSaveDataTo(QStringLiteral("list"), QStringLiteral("二"));
  EXPECT_EQ(fEditor->DoTemplateLoadDataFrom(QStringLiteral("list")), QStringLiteral("二"));
  EXPECT_EQ(fEditor->NoteAttachs().NodeCount, 1);
  EXPECT_EQ(fEditor->NoteAttachs().FirstAttach->Attach->RemoteInfo.AttachName,
            QStringLiteral("list.tpld"));
  EXPECT_EQ(fEditor->NoteAttachs().FirstAttach->Attach->RemoteInfo.AttachType, attEmbedded);
  // A key of blanks is empty once trimmed and finds nothing.
  EXPECT_EQ(fEditor->DoTemplateLoadDataFrom(QStringLiteral("  ")), QString());
}

TEST_F(TemplateTest, ANewNoteFromATemplateGetsItsScripts) {
  // The note has no body yet, and the template is in its mode for new notes; this is what makes
  // the editor send the initialising script.
  PRT_Note fresh = MakeNote(QStringLiteral("Fresh"), QString());
  TakeScripts();
  fEditor->SetNote(fresh);
  const QString id = QString::number(fEditor->View()->EditorId());
  // The script list holds a.js and b.js with their full paths but not the missing gone.js, and the
  // style list is empty because its only file is missing. The two-argument arg fills both places
  // in one pass, so a percent sign in the folder's path does no harm.
  const QString expected =
      QStringLiteral("init_note_template_withjscss(([\"%1a.js\",\"%1b.js\"]),([]),"
                     "\"new\",\"todo\",\"%2\");")
          .arg(root, id);
  EXPECT_TRUE(TakeScripts().contains(expected));
}

// --- sharing -------------------------------------------------------------------------------

TEST_F(CommandTest, SharesBuildTheirPagesFromACopyOfTheNote) {
  fEditor->ShareSettings = {QStringLiteral("https://share.test/share/share.php"),
                            QStringLiteral("1234567890"), QStringLiteral("0987654321"),
                            QStringLiteral("https://qq.test/index.php"),
                            QStringLiteral("0123456789abcdef0123456789abcdef")};
  // The title holds characters that would split the query if left alone: & becomes %26, = becomes
  // %3D and the space %20.
  TShareNoteInfo info{QStringLiteral("A&b=c 计划"), QStringLiteral("r1"), notePublic,
                      QStringLiteral("https://pub.test/n?id=1")};
  EXPECT_EQ(fEditor->SinaShareUrl(info, QStringLiteral("https://pic.test/s.png")),
            QStringLiteral("https://share.test/share/share.php?title=A%26b%3Dc%20%E8%AE%A1%E5%88%92"
                           "&appkey=1234567890&ralateUid=0987654321"
                           "&pic=https%3A%2F%2Fpic.test%2Fs.png"
                           "&url=https%3A%2F%2Fpub.test%2Fn%3Fid%3D1"));
  // For a private note the address carries no link to the note, and an empty picture address
  // leaves out that parameter too.
  info.Access = notePrivate;
  EXPECT_EQ(fEditor->QQShareUrl(info, QString()),
            QStringLiteral("https://qq.test/index.php?c=share&a=index&title=A%26b%3Dc%20%E8%AE%A1"
                           "%E5%88%92%20%E5%88%86%E4%BA%AB%E8%87%AA%40%E6%B2%83%E5%8F%B6%E8%AE%B0"
                           "%E4%BA%8B&appkey=0123456789abcdef0123456789abcdef"));

  // The help page opens from the share thread; an encrypted note is never
  // shared and starts no thread.
  QStringList opened;
  // OpenUrl is called from the share threads, so additions to the list are guarded.
  std::mutex lock;
  fEditor->OpenUrl = [&](const QString &url) {
    std::lock_guard<std::mutex> guard(lock);
    opened << url;
  };
  fEditor->ShareToWeiXinEvent(nullptr);
  note->RemoteInfo.IsEncrypted = true;
  fEditor->ShareToSinaEvent(nullptr);
  fEditor->ShareToQQEvent(nullptr);
  fEditor->ShareMailToEvent(nullptr);
  // Waits for the share threads to end; only then may the flag be set back and the list be read
  // without the lock.
  fEditor->WaitShares();
  note->RemoteInfo.IsEncrypted = false;
  EXPECT_EQ(opened, QStringList{QStringLiteral("https://home.example.test/?act=help&item=save")});
  EXPECT_EQ(fUI.Hints, (QStringList{"提示:加密笔记无法分享到新浪", "提示:加密笔记无法分享到腾讯",
                                    "提示:加密笔记无法发送邮件"}));
  // A note never uploaded: the first share does nothing.
  fEditor->ShareToSinaEvent(nullptr);
  fEditor->WaitShares();
  // Still the one help page from before, so this share has opened nothing.
  EXPECT_EQ(opened.size(), 1);
  // A start value that tells "never copied" from "copied an empty address".
  QString copied = QStringLiteral("<none>");
  fEditor->SetClipboardText = [&copied](const QString &t) { copied = t; };
  fEditor->CopyShareUrlEvent(nullptr);
  EXPECT_EQ(copied, Notes().GetNotePublicUrl(note));
}

} // namespace
