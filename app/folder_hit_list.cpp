/*
 * Searches the logs of a folder through job_ and lists the hits under a header for each file,
 * painted as the pane paints its lines. findInFolder() runs the dialog and passes it to search(),
 * which starts the job and only then empties the view; the job's signals feed append(), the
 * progress counts and the summary. The rows hold indexes into files_ and hits_, so the three are
 * filled and emptied together. A chosen row goes to goToHit(), which opens the log if another is
 * in view, and showHit() then selects the hit there.
 */
#include "app/folder_hit_list.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "app/command_line.h"
#include "app/find_dialog.h"
#include "app/hit_list.h"
#include "app/log_session.h"
#include "app/search_marks.h"
#include "app/user_dialogs.h"
#include "document/clock_format.h"
#include "document/shown_text.h"
#include "search/line_marker.h"
#include "settings/viewer_settings.h"
#include "view/console_painter.h"
#include "view/selection.h"
#include "view/text_codec.h"

namespace kesh {

namespace {

// The files that cannot be read named in the summary; the rest are counted.
constexpr std::size_t kNamedFailures = 3;

}  // namespace

FolderHitView::FolderHitView(const Palette& palette, const QFont& font, QWidget* parent)
    : RowListView(palette, font, parent) {}

void FolderHitView::clear(bool rawMode) {
  // Kept for painting: the rows stay in the mode of their search even when the pane changes its
  // own.
  rawMode_ = rawMode;
  // Swapping with an empty temporary gives the memory of a large result back, while a vector's
  // clear() would keep its capacity.
  std::vector<FolderFile>().swap(files_);
  std::deque<FolderHit>().swap(hits_);
  std::deque<Row>().swap(rows_);
  searchedFiles_ = 0;
  filesWithHits_ = 0;
  failures_.clear();
  forgetRows();
}

void FolderHitView::append(const std::vector<FolderFile>& files,
                           const std::vector<FolderHit>& hits) {
  // A hit's file number is an index into files_ as a whole, not into its batch. Batches must
  // therefore be appended in the order the files were numbered, and a file must be here before a
  // row that names it is painted.
  files_.insert(files_.end(), files.begin(), files.end());
  for (const FolderFile& file : files) {
    // The two tests are independent: searched feeds the count of logs in the summary, and a reason
    // in why puts the file among the failures.
    if (file.searched) ++searchedFiles_;
    if (!file.why.empty())
      failures_ << decodeFileName(file.below) + QStringLiteral(" (") +
                       QString::fromLocal8Bit(file.why) + QLatin1Char(')');
  }
  // Files without hits add to the counts but get no row, so there is nothing to scroll or repaint.
  if (hits.empty()) return;
  // Asked before the rows go in. Afterwards the new rows may have filled the view, and they would
  // not be painted although they are in sight.
  const bool free = rowsFree();
  for (const FolderHit& hit : hits) {
    // A file's header goes before its first hit.
    if (rows_.empty() || rows_.back().file != hit.file) {
      // A hit index of -1 marks a header. Hits of files 0, 0 and 2 give the rows {0,-1}, {0,0},
      // {0,1}, {2,-1}, {2,2} and a count of two files. Only the last row is compared, so a file's
      // hits must come one after another, across batches too; otherwise it would get a second
      // header and be counted twice.
      rows_.push_back({hit.file, -1});
      ++filesWithHits_;
    }
    // The size before push_back is the index the hit is about to get.
    rows_.push_back({hit.file, static_cast<std::int32_t>(hits_.size())});
    hits_.push_back(hit);
  }
  updateScrollRange();
  // Only a list not yet full to its bottom row shows the new ones.
  if (free) viewport()->update();
}

void FolderHitView::paintRow(QPainter& painter, int row, const QRect& rect) {
  const Row& item = rows_[static_cast<std::size_t>(row)];
  if (item.hit < 0)
    paintHeader(painter, files_[static_cast<std::size_t>(item.file)], rect, row == current_);
  else
    paintHit(painter, hits_[static_cast<std::size_t>(item.hit)], rect, row == current_);
}

void FolderHitView::paintHeader(QPainter& painter, const FolderFile& file,
                                const QRect& rect, bool current) {
  // The saved state keeps this row's clip, pen and bold font from reaching the rows painted after
  // it.
  painter.save();
  painter.setClipRect(rect);
  const QPalette& colours = palette();
  painter.fillRect(rect, colours.color(current ? QPalette::Highlight : QPalette::Window));
  painter.setPen(
      colours.color(current ? QPalette::HighlightedText : QPalette::WindowText));
  QFont bold = font_;
  bold.setBold(true);
  painter.setFont(bold);
  const QString text = decodeFileName(file.below) + QStringLiteral("   ") +
                       QLocale::system().toString(file.modified, QLocale::ShortFormat);
  painter.drawText(rect.adjusted(charWidth_ / 2, 0, 0, 0),
                   Qt::AlignLeft | Qt::AlignVCenter, text);
  painter.restore();
}

void FolderHitView::paintHit(QPainter& painter, const FolderHit& hit, const QRect& rect,
                             bool current) {
  // The row's own view of the line: from its first column, in the mode the
  // search ran in, starting in the state the line starts in.
  ViewState rowView;
  rowView.rawMode = rawMode_;
  rowView.charHeight = charHeight_;
  rowView.charWidth = charWidth_;
  SgrReader sgr;
  DrawContext ctx;
  ctx.view = &rowView;
  ctx.palette = &palette_;
  ctx.sgr = &sgr;
  ctx.codePage = hit.codePage;
  ctx.dialect = hit.dialect;
  // Raw mode starts in palette entry 7 and ignores the state stored with the hit. Otherwise an
  // ANSI line starts from the stored style and other dialects from the stored colour, whose bold
  // flag the SGR reader needs as well.
  if (rawMode_) {
    ctx.pen = palette_.entries[7];
  } else if (hit.dialect == Dialect::kAnsi) {
    ctx.termStyle = hit.style;
  } else {
    ctx.pen = palette_.colorOf(hit.colour);
    sgr.sgrLastBold = hit.colour.bold;
  }
  // The hit's columns in the text searched, moved right by the blanks of
  // the cursor-forward codes before them, as the pane shows them.
  std::vector<QRect> marks;
  // Columns count from 1 and endCol lies one past the hit. With startCol 5, endCol 8 and
  // characters 8 pixels wide, columns 5 to 7 are marked: x is 32 and the width 24. An empty hit
  // has last below first and gets no mark.
  std::int64_t first = hit.hit.startCol;
  std::int64_t last = hit.hit.endCol - 1;
  if (last >= first && first >= 1) {
    // Without an escape character the columns searched are the columns shown. Otherwise both ends
    // are converted separately, since a code may stand inside the hit and widen it.
    if (!rawMode_ && hit.text.find('\x1b') != std::string::npos) {
      first = shownColumn(hit.text, first, hit.codePage, hit.dialect);
      last = shownColumn(hit.text, last, hit.codePage, hit.dialect);
    }
    // The sums run in 64 bits and are bounded before the casts to int: the width is cut at
    // 16777216 pixels, and a hit that starts at column 1048576 or later gets no mark.
    const std::int64_t width =
        std::min<std::int64_t>((last - first + 1) * charWidth_, 1 << 24);
    if (width > 0 && first < (1 << 20))
      marks.emplace_back(static_cast<int>((first - 1) * charWidth_), 0,
                         static_cast<int>(width), charHeight_);
  }
  const FolderFile& file = files_[static_cast<std::size_t>(hit.file)];
  const int digits = static_cast<int>(QString::number(file.lineCount).size());
  // A negative second of the day means the hit has no time, and the row's time is left empty.
  const QString time = hit.secondOfDay < 0
                           ? QString()
                           : QString::fromStdString(formatClock(hit.secondOfDay));
  paintHitRow(painter, rect, font_, palette(), current, hit.hit.line, digits, time,
              hit.text, ctx, marks);
}

void FolderHitView::chooseRow(int row) {
  // A row outside the list, which is any row while the list is empty, chooses nothing.
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  Row item = rows_[static_cast<std::size_t>(row)];
  // A header stands for its file's first hit, the row below it.
  if (item.hit < 0) {
    if (row + 1 >= static_cast<int>(rows_.size())) return;
    item = rows_[static_cast<std::size_t>(row) + 1];
  }
  emit hitChosen(hits_[static_cast<std::size_t>(item.hit)]);
}

void FolderHitView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    emit escapePressed();
    return;
  }
  RowListView::keyPressEvent(event);
}

FolderHitList::FolderHitList(QMainWindow* window, UserDialogs& dialogs,
                             FindDialog& findDialog, LogSession& session,
                             SearchMarks& marks, IniFile& settings,
                             const Palette& palette, const QFont& font, Actions actions)
    : window_(window),
      dialogs_(dialogs),
      findDialog_(findDialog),
      session_(session),
      marks_(marks),
      settings_(settings),
      palette_(palette),
      font_(font),
      actions_(std::move(actions)) {}

FolderHitList::~FolderHitList() = default;

void FolderHitList::create() {
  // The dock, its widgets and the connections are made once; repeating the connections would add
  // each batch to the view twice.
  if (view_ != nullptr) return;
  dock_ = new QDockWidget(QStringLiteral("Hits in folder"), window_);
  dock_->setObjectName(QStringLiteral("folderHitList"));
  dock_->setAllowedAreas(Qt::BottomDockWidgetArea | Qt::TopDockWidgetArea);
  dock_->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
  auto* panel = new QWidget(dock_);
  view_ = new FolderHitView(palette_, font_, panel);
  summary_ = new QLabel(panel);
  stopButton_ = new QPushButton(QStringLiteral("Stop"), panel);
  stopButton_->setEnabled(false);
  // A click on Stop leaves the focus where it was, so a user working in the rows can go on with
  // the keys.
  stopButton_->setFocusPolicy(Qt::NoFocus);
  auto* top = new QHBoxLayout;
  top->setContentsMargins(4, 2, 4, 2);
  top->addWidget(summary_, 1);
  top->addWidget(stopButton_);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addLayout(top);
  column->addWidget(view_, 1);
  dock_->setWidget(panel);
  window_->addDockWidget(Qt::BottomDockWidgetArea, dock_);
  window_->resizeDocks({dock_}, {std::max(120, window_->height() / 3)}, Qt::Vertical);
  connect(view_, &FolderHitView::hitChosen, this, &FolderHitList::goToHit);
  connect(stopButton_, &QPushButton::clicked, this, [this] { stop(); });
  // Esc stops the search; with none running it hands the keys back.
  connect(view_, &FolderHitView::escapePressed, this, [this] {
    if (running()) {
      stop();
    } else {
      view_->clearFocus();
      actions_.focusPane();
    }
  });
  connect(dock_, &QDockWidget::visibilityChanged, this, [this](bool visible) {
    // Being covered by another tab also signals false, but the dock is still visible in Qt's sense
    // and the search may run on. Hiding or closing it goes past this line.
    if (visible || dock_->isVisible()) return;
    stop();
    actions_.focusPane();
  });
  connect(
      &job_, &FolderSearchJob::found, this,
      [this](const std::vector<FolderFile>& files, const std::vector<FolderHit>& hits) {
        view_->append(files, hits);
        updateSummary();
      });
  connect(&job_, &FolderSearchJob::progressed, this, [this](int done, int total) {
    filesDone_ = done;
    filesTotal_ = total;
    updateSummary();
  });
  connect(&job_, &FolderSearchJob::finished, this,
          [this](FolderSearchJob::Outcome outcome, const QString& error) {
            // Cleared before updateSummary(), which would otherwise still show the progress. An
            // outcome other than failed or stopped leaves note_ empty, as search() set it.
            running_ = false;
            if (outcome == FolderSearchJob::Outcome::kFailed)
              note_ = error;
            else if (outcome == FolderSearchJob::Outcome::kStopped)
              note_ = QStringLiteral("stopped");
            stopButton_->setEnabled(false);
            updateSummary();
          });
}

void FolderHitList::findInFolder() {
  // A folder left in the dialog by an earlier use comes first, then the one in the settings, then
  // the folder of the log in view.
  if (findDialog_.folder().isEmpty())
    findDialog_.setFolder(decodeFileName(FolderSearchSettings(settings_).folder()));
  // None kept yet: the folder of the log in view.
  if (findDialog_.folder().isEmpty() && !session_.document().logFileName().empty())
    findDialog_.setFolder(
        QFileInfo(decodeFileName(session_.document().logFileName())).absolutePath());
  // Set before the dialog's geometry is read, because the folder row makes it 30 pixels taller and
  // the centring below needs the final height. It is undone as soon as the dialog closes, ahead of
  // the return for a cancelled one, so that Find gets its own look back.
  findDialog_.setFolderMode(true);
  const QRect main = window_->frameGeometry();
  const QRect dialog = findDialog_.frameGeometry();
  findDialog_.move(main.left() + (main.width() - dialog.width()) / 2,
                   main.top() + (main.height() - dialog.height()) / 2);
  const int result = dialogs_.showModal(&findDialog_);
  findDialog_.setFolderMode(false);
  if (result != QDialog::Accepted) return;
  // The dialog has already put the text in its history on accepting. Storing it before search()
  // keeps it even when the folder or the expression is refused there.
  actions_.storeHistory();
  try {
    FolderSearchSettings(settings_).setFolder(encodeFileName(findDialog_.folder()));
  } catch (const SettingsError&) {
    // The folder is a convenience; the search runs all the same.
  }
  search(findDialog_);
}

void FolderHitList::search(const FindDialog& dialog) {
  const QString folder = dialog.folder();
  // Checked before stop(), so a mistyped folder leaves a running search and its list alone. The
  // same holds for an empty text further down.
  if (folder.isEmpty() || !QFileInfo(folder).isDir())
    throw std::runtime_error(
        QStringLiteral("\"%1\" is not a folder").arg(folder).toLocal8Bit().toStdString());
  FolderSearchJob::Query query;
  // An absolute path without . and .. parts does not depend on the current directory: logs/../old
  // under /data becomes /data/old.
  query.folder = encodeFileName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
  // Kept as characters and not as bytes, since each hit carries a code page of its own and
  // showHit() encodes the text for the log it marks.
  query.text = dialog.textBox->currentText();
  query.kind = dialog.regularExpression() ? SearchKind::kRegExpr : SearchKind::kText;
  query.ignoreCase = !dialog.caseSensitive();
  query.rawMode = session_.view().state().rawMode;
  if (query.text.isEmpty()) return;
  // The old rows and query_ are still in place here, so whatever the old search reports while it
  // stops goes to its own list.
  stop();
  // An expression that does not compile throws here, the list as it was.
  job_.start(query);
  // Replaced only once start() has succeeded, so that after a throw the summary still names the
  // search whose hits are listed.
  query_ = std::move(query);
  // On first use the job's signals are connected only here, and the view is emptied only after
  // this. Both rely on the job reporting later through the event loop and not from within start().
  create();
  view_->clear(query_.rawMode);
  filesDone_ = 0;
  filesTotal_ = 0;
  running_ = true;
  note_.clear();
  stopButton_->setEnabled(true);
  dock_->show();
  updateSummary();
}

void FolderHitList::stop() { job_.interrupt(); }

void FolderHitList::fontChanged() {
  if (view_ != nullptr) view_->fontChanged();
}

bool FolderHitList::hasFocus() const {
  // isAncestorOf() is true for the view itself too, and false when no widget of the application
  // has the focus.
  return view_ != nullptr && view_->isVisible() &&
         view_->isAncestorOf(QApplication::focusWidget());
}

void FolderHitList::updateSummary() {
  if (summary_ == nullptr) return;
  const QLocale locale = QLocale::system();
  const int searched = view_->searchedFiles();
  const int withHits = view_->filesWithHits();
  const QStringList& failures = view_->failures();
  const auto hits = static_cast<qlonglong>(view_->hits().size());
  // Three hits in two files, with 14 logs searched for error, read: 3 hits in 2 of 14 logs for
  // "error". Progress, the note and the failures follow, each after a dash.
  QString text =
      locale.toString(hits) +
      (hits == 1 ? QStringLiteral(" hit in ") : QStringLiteral(" hits in ")) +
      locale.toString(withHits) + QStringLiteral(" of ") + locale.toString(searched) +
      (searched == 1 ? QStringLiteral(" log for \"") : QStringLiteral(" logs for \"")) +
      query_.text + QLatin1Char('"');
  // The log being searched is the one after those done: with 4 of 10 done the text says 5 of 10,
  // and with all 10 done it stays at 10.
  if (running_)
    text += QStringLiteral(" - Searching %1 of %2 logs\u2026")
                .arg(locale.toString(std::min(filesDone_ + 1, std::max(1, filesTotal_))),
                     locale.toString(filesTotal_));
  if (!note_.isEmpty()) text += QStringLiteral(" - ") + note_;
  if (!failures.empty()) {
    // With five unreadable files, three are named and the text ends with "and 2 more"; the tooltip
    // lists all five, one to a line.
    const qsizetype shown = std::min<qsizetype>(failures.size(), kNamedFailures);
    text += QStringLiteral(" - cannot read ") +
            failures.mid(0, shown).join(QStringLiteral(", "));
    if (failures.size() > shown)
      text += QStringLiteral(" and %1 more").arg(failures.size() - shown);
  }
  summary_->setText(text);
  summary_->setToolTip(failures.join(QLatin1Char('\n')));
}

void FolderHitList::goToHit(const FolderHit& hit) {
  actions_.stopPlayback();
  const FolderFile& file = view_->files()[static_cast<std::size_t>(hit.file)];
  // Both names are compared as absolute paths, so a log opened by a relative name is recognised as
  // the one in view and not opened again.
  const QString path = QFileInfo(decodeFileName(file.path)).absoluteFilePath();
  const LogDocument& doc = session_.document();
  if (!doc.logFileName().empty() &&
      QFileInfo(decodeFileName(doc.logFileName())).absoluteFilePath() == path) {
    showHit(hit);
    return;
  }
  // The hit is captured by value, because the reference leads into the view's hits_, which a new
  // search may empty before the log is open. If the log does not come into view, nothing is
  // selected.
  actions_.open(path, [this, hit](bool shown) {
    if (shown) showHit(hit);
  });
}

void FolderHitList::showHit(const FolderHit& hit) {
  const LogDocument& doc = session_.document();
  ViewState& view = session_.view().state();
  // The log may be shorter now than when it was searched. A hit outside the shown lines is dropped
  // before the marks or the selection change.
  if (hit.hit.line < 1 || hit.hit.line > view.shownLines) return;
  // The search becomes the pane's marks, in this log's code page; the hit
  // as the view now looks at the line.
  marks_.mark(encodeText(query_.text, doc.codePage()), query_.kind, query_.ignoreCase);
  // The hit as listed is the fallback for a line where the marker finds nothing now, for instance
  // because the pane is in another mode than the search was.
  SearchHit chosen = hit.hit;
  if (const LineMarker* marker = marks_.marker()) {
    const std::vector<SearchHit> now = marker->hitsIn(doc.logLines(), hit.hit.line, 1);
    if (!now.empty()) chosen = now.front();
  }
  selectHit(doc, view, chosen.line, chosen.startCol, chosen.endCol);
  // Told last, when the view state already holds the new selection.
  actions_.selected(chosen.line);
}

}  // namespace kesh
