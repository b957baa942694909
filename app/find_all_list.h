// Find all's list of hits below the pane: filled by the session's Find all
// job on a thread of its own while the window goes on, stopped by its Stop
// button, by closing it or by a change of the log (which empties it), and
// extended by what a followed log appends once its search has run to the
// end. A row chosen selects its hit in the pane.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "search/search_engine.h"

class QDockWidget;
class QFont;
class QMainWindow;

namespace kesh {

class FindDialog;
class HitList;
class LogSession;
struct Palette;
class SearchMarks;

class FindAllList : public QObject {
  Q_OBJECT

 public:
  // What the list asks of the window.
  struct Actions {
    std::function<void()> stopPlayback;
    // A hit became the selection: Shift+click extends from it, and line
    // comes into view.
    std::function<void(std::int32_t line)> selected;
    std::function<void()> repaint;    // renders the pane anew
    std::function<void()> focusPane;  // the keys go back to the pane
  };

  // window takes the list's dock; palette and font are the pane's, which
  // the rows are painted in; marks are the pane's marks of the last search,
  // which the list's search becomes.
  FindAllList(QMainWindow* window, LogSession& session, SearchMarks& marks,
              const Palette& palette, const QFont& font, Actions actions);
  ~FindAllList() override;

  // The list and its dock; null until the list is first used.
  QDockWidget* dock() const { return dock_; }
  HitList* list() const { return list_; }

  // Find all with the Find dialog's text and options: every hit in the
  // list, found on a thread of its own; stopping it keeps what it found.
  // An empty text clears the marks; an expression that does not compile
  // throws.
  void findAll(const FindDialog& dialog);
  void stop();
  bool running() const;
  // The log changed: the search stops and the list says to search again.
  void forget();
  // Lines a followed log appended after fromLine (which may have been
  // completed) go through a finished list's search too.
  void extend(std::int32_t fromLine);
  // The console font changed: the rows take it.
  void fontChanged();
  // Whether the list is shown and has the keys.
  bool hasFocus() const;

 signals:
  // The list's hits (list()->list->hits()) were emptied or grew.
  void hitsChanged();

 private:
  void create();
  void goToHit(const SearchHit& hit);

  QMainWindow* window_;
  LogSession& session_;
  SearchMarks& marks_;
  const Palette& palette_;
  const QFont& font_;
  Actions actions_;
  QDockWidget* dock_ = nullptr;
  HitList* list_ = nullptr;
  // The search of the list in view, while the list is whole (it ran to its
  // end and the log has not changed since).
  struct Query {
    SearchScope scope;
    std::string text;
    SearchKind kind = SearchKind::kText;
  };
  std::optional<Query> query_;
  bool whole_ = false;
};

}  // namespace kesh
