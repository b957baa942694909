// Find in folder's list below the pane: the hits of a search over every log
// under a folder, grouped by file (a header row with the file's path below
// the folder and its date, then a row a hit: the line's number, its time of
// day, the line in its colours with the hit marked). It fills while its job
// searches on a thread of its own; Stop, Esc or closing it ends the search
// and keeps what was found. A hit chosen opens its log (asking first about
// unsaved edits, as Open does) and selects the hit there.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "app/folder_search_job.h"
#include "app/row_list_view.h"
#include "document/palette.h"

class QDockWidget;
class QFont;
class QLabel;
class QMainWindow;
class QPushButton;

namespace kesh {

class FindDialog;
class IniFile;
class LogSession;
class SearchMarks;
class UserDialogs;

// The rows: a header for each log with hits, then its hits.
class FolderHitView : public RowListView {
  Q_OBJECT

 public:
  FolderHitView(const Palette& palette, const QFont& font, QWidget* parent = nullptr);

  // A row: a file's header (hit < 0) or one of its hits.
  struct Row {
    std::int32_t file = 0;
    std::int32_t hit = -1;
  };
  const std::vector<FolderFile>& files() const { return files_; }
  const std::deque<FolderHit>& hits() const { return hits_; }
  const std::deque<Row>& rows() const { return rows_; }
  // The logs searched, those with hits, and the files that could not be
  // read ("path (why)").
  int searchedFiles() const { return searchedFiles_; }
  int filesWithHits() const { return filesWithHits_; }
  const QStringList& failures() const { return failures_; }
  void clear(bool rawMode);
  void append(const std::vector<FolderFile>& files, const std::vector<FolderHit>& hits);

 signals:
  void hitChosen(const FolderHit& hit);
  void escapePressed();

 protected:
  int rowCount() const override { return static_cast<int>(rows_.size()); }
  void paintRow(QPainter& painter, int row, const QRect& rect) override;
  // A row chosen: its hit, or a header's first hit.
  void chooseRow(int row) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void paintHeader(QPainter& painter, const FolderFile& file, const QRect& rect,
                   bool current);
  void paintHit(QPainter& painter, const FolderHit& hit, const QRect& rect, bool current);

  bool rawMode_ = false;  // the mode the search ran in
  std::vector<FolderFile> files_;
  std::deque<FolderHit> hits_;
  std::deque<Row> rows_;
  int searchedFiles_ = 0;
  int filesWithHits_ = 0;
  QStringList failures_;
};

class FolderHitList : public QObject {
  Q_OBJECT

 public:
  // What the list asks of the window.
  struct Actions {
    std::function<void()> stopPlayback;
    // Opens the log at path as Open does (asking about unsaved edits
    // first), then then(true) once it is shown.
    std::function<void(const QString& path, std::function<void(bool)> then)> open;
    // A hit became the selection: Shift+click extends from it, and line
    // comes into view.
    std::function<void(std::int32_t line)> selected;
    std::function<void()> storeHistory;  // the Find dialog's history is kept
    std::function<void()> focusPane;     // the keys go back to the pane
  };

  // window takes the list's dock and centres the dialog; palette and font
  // are the pane's; marks are the pane's marks of the last search, which a
  // hit chosen becomes; settings keep the folder last searched.
  FolderHitList(QMainWindow* window, UserDialogs& dialogs, FindDialog& findDialog,
                LogSession& session, SearchMarks& marks, IniFile& settings,
                const Palette& palette, const QFont& font, Actions actions);
  ~FolderHitList() override;

  QDockWidget* dock() const { return dock_; }
  FolderHitView* view() const { return view_; }
  QLabel* summary() const { return summary_; }
  QPushButton* stopButton() const { return stopButton_; }
  FolderSearchJob& job() { return job_; }

  // File > Find in folder: asks the Find dialog with its folder row, then
  // lists the hits under the folder. Throws for a folder that is not one
  // and for an expression that does not compile.
  void findInFolder();
  // Searches with the dialog's folder, text and options.
  void search(const FindDialog& dialog);
  void stop();
  bool running() const { return job_.running(); }
  void fontChanged();
  // Whether the list is shown and has the keys.
  bool hasFocus() const;

 private:
  void create();
  void goToHit(const FolderHit& hit);
  // The hit selected in the log now shown, as the view looks at its line.
  void showHit(const FolderHit& hit);
  void updateSummary();

  QMainWindow* window_;
  UserDialogs& dialogs_;
  FindDialog& findDialog_;
  LogSession& session_;
  SearchMarks& marks_;
  IniFile& settings_;
  const Palette& palette_;
  const QFont& font_;
  Actions actions_;
  FolderSearchJob job_;
  QDockWidget* dock_ = nullptr;
  FolderHitView* view_ = nullptr;
  QLabel* summary_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  // The search the list is of.
  FolderSearchJob::Query query_;
  int filesDone_ = 0;
  int filesTotal_ = 0;
  bool running_ = false;
  QString note_;
};

}  // namespace kesh
