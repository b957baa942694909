// Find all's list of hits below the pane: a row a line that has a hit, with
// the line's number, its time of day where the log has times, and its text
// in its colours. It fills while the search goes on; a click or Enter on a
// row asks the window to go there.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "document/log_document.h"
#include "document/palette.h"
#include "document/view_state.h"
#include "search/search_engine.h"

class QLabel;
class QPushButton;
class QTreeView;

namespace kesh {

// The hits, one a line, as the list's rows; the texts are read from the
// document when a row is shown.
class HitListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kLineColumn, kTimeColumn, kTextColumn, kColumnCount };

  HitListModel(const LogDocument& document, const ViewState& view, QObject* parent);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void clear();
  void append(const std::vector<SearchHit>& hits);
  const SearchHit& hit(int row) const { return hits_[static_cast<std::size_t>(row)]; }
  const std::vector<SearchHit>& hits() const { return hits_; }
  // Whether the log has times of day to show.
  bool showsTimes() const;

 private:
  const LogDocument& document_;
  const ViewState& view_;
  std::vector<SearchHit> hits_;
};

// Paints a row's text as the pane does, in the console font and colours.
class HitLineDelegate : public QStyledItemDelegate {
 public:
  HitLineDelegate(const LogDocument& document, const ViewState& view,
                  const Palette& palette, const QFont& font, QObject* parent);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

 private:
  const LogDocument& document_;
  const ViewState& view_;
  const Palette& palette_;
  const QFont& font_;
};

class HitList : public QWidget {
  Q_OBJECT

 public:
  HitList(const LogDocument& document, const ViewState& view, const Palette& palette,
          const QFont& font, QWidget* parent = nullptr);

  HitListModel* model = nullptr;
  QTreeView* list = nullptr;
  QLabel* summary = nullptr;
  QPushButton* stopButton = nullptr;

  // What the list is of, for its summary, and whether its search still runs.
  void start(const QString& what);
  void finish(const QString& note);
  bool running() const { return running_; }
  void updateSummary();
  // The console font changed: rows take its height.
  void fontChanged();

 signals:
  // A row was clicked or Enter pressed on it.
  void hitChosen(const SearchHit& hit);
  void stopRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString what_;
  QString note_;
  bool running_ = false;
};

}  // namespace kesh
