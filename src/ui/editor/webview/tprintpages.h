// The pages of a printed note as the engine laid them out for one page
// layout (its PDF), painted on a printer at once.
//
// The print preview asks for its pages inside a call (paintRequested) and
// keeps only what is painted before that call returns, while the engine
// lays pages out in its own time.  So the pages are laid out first, held
// here, and every paint is drawn from them, without waiting on the engine:
// nothing runs a loop of its own inside the preview's call.  A printer
// whose layout is not the pages' (another paper, orientation or margins)
// gets them scaled to fit until pages of its layout are held.
#pragma once

#include <QByteArray>
#include <QPageLayout>

#include <memory>

class QBuffer;
class QPdfDocument;
class QPrinter;

class TPrintPages {
public:
  // A page is drawn from a picture of at most this many dots an inch: at
  // 300 an A4 page is 35 MB, at a printer's "high resolution" (1200) over
  // 500 MB.
  static constexpr int kPageDpi = 300;

  TPrintPages();
  ~TPrintPages();
  TPrintPages(const TPrintPages &) = delete;
  TPrintPages &operator=(const TPrintPages &) = delete;

  // Holds the pages of APdf, laid out for ALayout; false (and nothing
  // held) when APdf is no document of at least one page.
  bool Take(const QByteArray &APdf, const QPageLayout &ALayout);
  void Clear();
  int Count() const;
  // The pages held were laid out for ALayout.
  bool Fits(const QPageLayout &ALayout) const;
  // Paints the held pages of APrinter's page range on it, one a sheet;
  // false when none is held or the printer cannot be painted on.
  bool Paint(QPrinter *APrinter) const;

private:
  // The document reads its bytes through the buffer as it renders: the
  // buffer goes after it.
  std::unique_ptr<QBuffer> fBytes;
  std::unique_ptr<QPdfDocument> fDocument;
  QPageLayout fLayout;
};
