// Edit > Find, Search again (forwards and backwards) and Search fight: the
// Find dialog asked, the log searched (on a worker when it is large), the
// hit made the selection at the top of the pane and every hit in view
// marked, or a status line note that says why there is none.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "app/long_work.h"
#include "document/work_progress.h"
#include "search/search_engine.h"

class QWidget;

namespace kesh {

class FindAllList;
class FindDialog;
class LogDocument;
class LogSession;
class SearchMarks;
class UserDialogs;

class SearchCommands {
 public:
  // What the commands ask of the window.
  struct Actions {
    std::function<void()> stopPlayback;  // a command stops the replay first
    ReadingWork runWork;
    std::function<int()> visibleRows;    // full rows the pane shows
    std::function<int()> visibleCols;    // full columns the pane shows
    std::function<void()> storeHistory;  // the Find dialog's history is kept
    // The hit became the selection: Shift+click extends from its start.
    std::function<void()> anchorSelection;
    std::function<void(const QString& text)> note;  // a status line note
    std::function<void()> repaint;                  // renders the pane anew
  };

  // window owns the Find dialog and centres it; marks are the pane's marks
  // of the last search, findAllList takes the dialog's Find all.
  SearchCommands(QWidget* window, UserDialogs& dialogs, FindDialog& findDialog,
                 LogSession& session, SearchMarks& marks, FindAllList& findAllList,
                 Actions actions);

  // Asks the Find dialog, then searches down from the top line, or lists
  // every hit below the pane when the dialog's Find all was chosen.
  void find();
  // Search again: on from the hit in view, down (findNext) or up.
  void findNext();
  void findPrevious();
  // Down from the hit in view for the words of fight damage, in any case.
  void findFight();
  // A hit out of view to the left or right is brought into it: a quarter
  // of the pane from the left edge.
  void revealSelectionColumns();

 private:
  // Searches from startLine with the Find dialog's text and options, or with
  // the given pattern; a hit becomes the selection at the top of the view,
  // and the pane is repainted once the search is done.
  void searchFrom(std::int32_t startLine, const std::string* pattern = nullptr,
                  SearchDirection direction = SearchDirection::kForward);
  // The line Search again goes on from: the hit in view, else the top line.
  std::int32_t searchAgainLine() const;
  // The log as the window's thread reads it, or a worker under its lease.
  const LogDocument& doc() const;

  QWidget* window_;
  UserDialogs& dialogs_;
  FindDialog& findDialog_;
  LogSession& session_;
  SearchMarks& marks_;
  FindAllList& findAllList_;
  Actions actions_;
};

}  // namespace kesh
