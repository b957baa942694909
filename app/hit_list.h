// Find all's list of hits below the pane: a row a line that has a hit, with
// the line's number, its time of day where the log has times, and its text
// in its colours. It fills while the search goes on; a click or Enter on a
// row asks the window to go there.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/row_list_view.h"
#include "document/log_document.h"
#include "document/palette.h"
#include "search/search_engine.h"
#include "view/view_state.h"

class QLabel;
class QPainter;
class QPushButton;

namespace kesh {

struct DrawContext;

// A row of a list of hits, painted in rect: a gutter with the line's number
// (right-aligned in as many columns as digits) and its time of day (when
// there is one), then text drawn from ctx, whose view (its cell and mode),
// palette and starting state the caller set up for the line, and marks over
// it (rectangles from the text's left and top edges). The current row is
// framed. The painter's state is kept.
void paintHitRow(QPainter& painter, const QRect& rect, const QFont& font,
                 const QPalette& colours, bool current, std::int32_t line, int digits,
                 const QString& time, std::string_view text, DrawContext& ctx,
                 const std::vector<QRect>& marks);

// The rows themselves: a row a hit, which is all it costs.
class HitListView : public RowListView {
  Q_OBJECT

 public:
  HitListView(const LogDocument& document, const ViewState& view, const Palette& palette,
              const QFont& font, QWidget* parent = nullptr);

  const std::deque<SearchHit>& hits() const { return hits_; }
  void clear();
  void append(const std::vector<SearchHit>& hits);

  // The line's time of day, "hh:mm:ss", or empty where the log has none.
  QString timeOf(const SearchHit& hit) const;
  // Where the hits of a line are, [startCol, endCol) as the search gives
  // them, for marking them in its row.
  using Marker = std::function<std::vector<std::pair<std::int32_t, std::int32_t>>(
      std::int32_t line)>;
  void setMarker(Marker marker) { marker_ = std::move(marker); }

 signals:
  void hitChosen(const SearchHit& hit);
  // The hits were emptied or more were appended.
  void hitsChanged();

 protected:
  int rowCount() const override { return static_cast<int>(hits_.size()); }
  void paintRow(QPainter& painter, int row, const QRect& rect) override;
  void chooseRow(int row) override;

 private:
  const LogDocument& document_;
  const ViewState& view_;
  // In blocks: a list of millions grows without copying what it holds.
  std::deque<SearchHit> hits_;
  Marker marker_;
};

class HitList : public QWidget {
  Q_OBJECT

 public:
  HitList(const LogDocument& document, const ViewState& view, const Palette& palette,
          const QFont& font, QWidget* parent = nullptr);

  HitListView* list = nullptr;
  QLabel* summary = nullptr;
  QPushButton* stopButton = nullptr;

  const std::deque<SearchHit>& hits() const { return list->hits(); }
  // What the list is of, for its summary, and whether its search still runs.
  void start(const QString& what);
  void append(const std::vector<SearchHit>& hits);
  void finish(const QString& note);
  // Empties the list, saying why.
  void clear(const QString& note);
  bool running() const { return running_; }
  void fontChanged() { list->fontChanged(); }

 signals:
  // A row was clicked or Enter pressed on it.
  void hitChosen(const SearchHit& hit);
  void stopRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void updateSummary();

  QString what_;
  QString note_;
  bool running_ = false;
};

}  // namespace kesh
