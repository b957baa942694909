#include "app/hit_list.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "document/clock_format.h"
#include "document/shown_text.h"
#include "view/console_painter.h"
#include "view/cp1251.h"

namespace kesh {

namespace {

constexpr std::int64_t kDaySeconds = 24 * 3600;

}  // namespace

HitListModel::HitListModel(const LogDocument& document, const ViewState& view,
                           QObject* parent)
    : QAbstractTableModel(parent), document_(document), view_(view) {}

int HitListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(hits_.size());
}

int HitListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

bool HitListModel::showsTimes() const { return document_.totalTimeMs() > 0; }

QVariant HitListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const SearchHit& hit = hits_[static_cast<std::size_t>(index.row())];
  if (role == Qt::TextAlignmentRole && index.column() != kTextColumn)
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  const auto lineIndex = static_cast<std::size_t>(hit.line - 1);
  if (lineIndex >= document_.lineCount()) return {};
  switch (index.column()) {
    case kLineColumn:
      return hit.line;
    case kTimeColumn: {
      if (!showsTimes()) return {};
      // As the status line's clock shows it: the header time plus the time
      // the log had run when the line began.
      const std::int64_t ms = document_.startTimeMs() +
                              document_.lineTime(static_cast<std::int64_t>(lineIndex));
      return QString::fromStdString(formatClock((ms / 1000) % kDaySeconds));
    }
    case kTextColumn: {
      const std::string_view raw = document_.logLines().line(lineIndex);
      return decodeText(view_.rawMode ? std::string(raw) : shownText(raw),
                        document_.codePage());
    }
    default:
      return {};
  }
}

QVariant HitListModel::headerData(int section, Qt::Orientation orientation,
                                  int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kLineColumn:
      return QStringLiteral("Line");
    case kTimeColumn:
      return QStringLiteral("Time");
    case kTextColumn:
      return QStringLiteral("Text");
    default:
      return {};
  }
}

void HitListModel::clear() {
  beginResetModel();
  hits_.clear();
  hits_.shrink_to_fit();
  endResetModel();
}

void HitListModel::append(const std::vector<SearchHit>& hits) {
  if (hits.empty()) return;
  const int first = rowCount();
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(hits.size()) - 1);
  hits_.insert(hits_.end(), hits.begin(), hits.end());
  endInsertRows();
}

HitLineDelegate::HitLineDelegate(const LogDocument& document, const ViewState& view,
                                 const Palette& palette, const QFont& font,
                                 QObject* parent)
    : QStyledItemDelegate(parent),
      document_(document),
      view_(view),
      palette_(palette),
      font_(font) {}

void HitLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  const auto* model = static_cast<const HitListModel*>(index.model());
  const SearchHit& hit = model->hit(index.row());
  const auto lineIndex = static_cast<std::size_t>(hit.line - 1);
  if (lineIndex >= document_.lineCount()) return;
  painter->save();
  painter->setClipRect(option.rect);
  painter->fillRect(option.rect, toQColor(palette_.entries[0]));
  painter->setFont(font_);
  // The row's own view of the line: from its first column, in the pane's
  // mode, starting in the colour the line starts in.
  ViewState rowView;
  rowView.rawMode = view_.rawMode;
  measureCell(font_, rowView.charHeight, rowView.charWidth);
  SgrReader sgr;
  DrawContext ctx;
  ctx.view = &rowView;
  ctx.palette = &palette_;
  ctx.sgr = &sgr;
  ctx.codePage = document_.codePage();
  ctx.pen =
      view_.rawMode
          ? palette_.entries[7]
          : palette_.colorOf(document_.lineAttr(static_cast<std::int64_t>(lineIndex)));
  const int top = option.rect.top() + (option.rect.height() - rowView.charHeight) / 2;
  drawLine(*painter, option.rect.left() + 2, top, document_.logLines().line(lineIndex),
           ctx);
  if ((option.state & QStyle::State_Selected) != 0) {
    painter->setBackgroundMode(Qt::TransparentMode);
    painter->setPen(option.palette.color(QPalette::Highlight));
    painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
  }
  painter->restore();
}

QSize HitLineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  std::int32_t height = 0;
  std::int32_t width = 0;
  measureCell(font_, height, width);
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(std::max(size.height(), height + 2));
  return size;
}

HitList::HitList(const LogDocument& document, const ViewState& view,
                 const Palette& palette, const QFont& font, QWidget* parent)
    : QWidget(parent) {
  model = new HitListModel(document, view, this);
  list = new QTreeView(this);
  list->setModel(model);
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  // Every row is as high as the first: a list of a million hits lays out
  // at once.
  list->setUniformRowHeights(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setAllColumnsShowFocus(true);
  list->setItemDelegateForColumn(
      HitListModel::kTextColumn,
      new HitLineDelegate(document, view, palette, font, list));
  list->header()->setStretchLastSection(true);
  list->header()->setSectionResizeMode(QHeaderView::Interactive);
  list->setColumnWidth(HitListModel::kLineColumn, 80);
  list->setColumnWidth(HitListModel::kTimeColumn, 70);
  summary = new QLabel(this);
  stopButton = new QPushButton(QStringLiteral("Stop"), this);
  stopButton->setEnabled(false);
  stopButton->setFocusPolicy(Qt::NoFocus);
  auto* top = new QHBoxLayout;
  top->setContentsMargins(4, 2, 4, 2);
  top->addWidget(summary, 1);
  top->addWidget(stopButton);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addLayout(top);
  column->addWidget(list, 1);
  connect(stopButton, &QPushButton::clicked, this, &HitList::stopRequested);
  connect(list, &QTreeView::clicked, this,
          [this](const QModelIndex& index) { emit hitChosen(model->hit(index.row())); });
  connect(list, &QTreeView::activated, this,
          [this](const QModelIndex& index) { emit hitChosen(model->hit(index.row())); });
}

void HitList::start(const QString& what) {
  what_ = what;
  note_.clear();
  running_ = true;
  model->clear();
  list->setColumnHidden(HitListModel::kTimeColumn, !model->showsTimes());
  stopButton->setEnabled(true);
  updateSummary();
}

void HitList::finish(const QString& note) {
  running_ = false;
  note_ = note;
  stopButton->setEnabled(false);
  updateSummary();
}

void HitList::updateSummary() {
  const auto count = static_cast<qlonglong>(model->hits().size());
  QString text = QLocale::system().toString(count) +
                 (count == 1 ? QStringLiteral(" line") : QStringLiteral(" lines")) +
                 QStringLiteral(" with ") + what_;
  if (running_) text += QStringLiteral(" (searching...)");
  if (!note_.isEmpty()) text += QStringLiteral(" - ") + note_;
  summary->setText(text);
}

void HitList::fontChanged() {
  // The delegate's size hint follows the font; a uniform height is taken
  // from the first row again once the rows are laid out anew.
  list->doItemsLayout();
  list->viewport()->update();
}

void HitList::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && running_) {
    emit stopRequested();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace kesh
